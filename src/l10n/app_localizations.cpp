/*
 * Turns locale names into codes that can be compared and picks one of four localisation objects
 * for them. Lookup and resolution pass the requested language through canonicalLanguageCode()
 * first, while the country is compared exactly as stored and the script plays no part. The object
 * in use sits in one process-wide slot that setCurrent() replaces and of() and current() read.
 * lookupAppLocalizations() throws for an unsupported language; resolve() and
 * appLocalizationsForLocale() fall back to English instead.
 */
#include "l10n/app_localizations.h"

#include "platform/app_error.h"

#include <QRegularExpression>

namespace {

// The slot is created on the first call, so it does not depend on the start-up order of other
// statics. It is returned by reference so that the same function serves reading and replacing.
std::shared_ptr<const AppLocalizations>& currentSlot() {
    static std::shared_ptr<const AppLocalizations> slot;
    return slot;
}

} // namespace

QString canonicalLanguageCode(const QString& code) {
    const QString lower = code.trimmed().toLower();
    if (lower.isEmpty())
        return lower;
    const QLocale::Language language = QLocale::codeToLanguage(lower);
    // An unknown code comes back in lower case rather than empty, so later comparisons just fail
    // to match and error texts can still show it.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return lower;
    // The two-letter code is preferred, so "eng" becomes "en". A language without one, such as
    // Filipino, keeps its longer code, "fil".
    const QString canonical = QLocale::languageToCode(language, QLocale::ISO639Part1);
    return canonical.isEmpty() ? QLocale::languageToCode(language) : canonical;
}

// Stores the parts exactly as given. Only fromString() and fromQLocale() canonicalise the
// language, which is why the lookups below do it again.
AppLocale::AppLocale(QString language, QString country, QString script)
    : languageCode(std::move(language)), scriptCode(std::move(script)),
      countryCode(std::move(country)) {}

// The first part is taken as the language and the others are told apart by length. "zh-hant-tw"
// splits into three parts and gives "zh", script "Hant" and country "TW".
AppLocale AppLocale::fromString(const QString& text) {
    const QStringList parts =
        text.trimmed().split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    AppLocale locale;
    if (parts.isEmpty())
        return locale;
    locale.languageCode = canonicalLanguageCode(parts.first());
    for (int i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A script counts only before the country, and the first match of each kind wins: in
        // "zh_CN_Hans" the last part is dropped. Parts of other lengths are skipped without an
        // error.
        if (part.size() == 4 && locale.scriptCode.isEmpty() && locale.countryCode.isEmpty())
            locale.scriptCode = part.left(1).toUpper() + part.mid(1).toLower();
        else if ((part.size() == 2 || part.size() == 3) && locale.countryCode.isEmpty())
            locale.countryCode = part.toUpper();
    }
    return locale;
}

// The script is not carried over, so scriptCode stays empty even when the Qt locale has one.
AppLocale AppLocale::fromQLocale(const QLocale& locale) {
    AppLocale out;
    out.languageCode = canonicalLanguageCode(QLocale::languageToCode(locale.language()));
    if (locale.territory() != QLocale::AnyTerritory)
        out.countryCode = QLocale::territoryToCode(locale.territory());
    return out;
}

AppLocale AppLocale::system() {
    return fromQLocale(QLocale::system());
}

// Leaves the script out: "zh_Hant_TW" gives "zh-TW". Use toFullLanguageTag() where the script
// matters.
QString AppLocale::toLanguageTag() const {
    return countryCode.isEmpty() ? languageCode : languageCode + QLatin1Char('-') + countryCode;
}

QString AppLocale::toFullLanguageTag() const {
    QStringList parts{languageCode};
    if (!scriptCode.isEmpty())
        parts.append(scriptCode);
    if (!countryCode.isEmpty())
        parts.append(countryCode);
    return parts.join(QLatin1Char('-'));
}

QString AppLocale::toString() const {
    QStringList parts{languageCode};
    if (!scriptCode.isEmpty())
        parts.append(scriptCode);
    if (!countryCode.isEmpty())
        parts.append(countryCode);
    return parts.join(QLatin1Char('_'));
}

QLocale AppLocale::toQLocale() const {
    return QLocale(toString());
}

// The widget is ignored. The plain pointer does not keep the object alive, so it must not be held
// across a setCurrent(); use current() for that.
const AppLocalizations* AppLocalizations::of(const QWidget*) {
    return currentSlot().get();
}

std::shared_ptr<const AppLocalizations> AppLocalizations::current() {
    return currentSlot();
}

void AppLocalizations::setCurrent(std::shared_ptr<const AppLocalizations> localizations) {
    // The previous object is destroyed here unless a caller still holds a copy from current().
    currentSlot() = std::move(localizations);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {
    const QString language = canonicalLanguageCode(locale.languageCode);
    // The country-specific classes are tested before the general ones, which would otherwise catch
    // "en_US" and "zh_CN" too. Other countries fall through to the general class: "en_GB" gives
    // AppLocalizationsEn.
    if (language == QLatin1String("en") && locale.countryCode == QLatin1String("US"))
        return std::make_unique<AppLocalizationsEnUs>();
    if (language == QLatin1String("zh") && locale.countryCode == QLatin1String("CN"))
        return std::make_unique<AppLocalizationsZhCn>();
    if (language == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (language == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    throw ArgumentError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".")
            .arg(locale.toString()));
}

std::unique_ptr<AppLocalizations>
appLocalizationsForLocale(const std::optional<AppLocale>& locale) {
    try {
        return lookupAppLocalizations(locale ? *locale : AppLocale::system());
    } catch (const AppError&) {
        // This pair matches the first test in lookupAppLocalizations(), so the second lookup
        // cannot fail for an unsupported language.
        return lookupAppLocalizations(AppLocale(QStringLiteral("en"), QStringLiteral("US")));
    }
}

QList<AppLocale> AppLocalizationsDelegate::supportedLocales() {
    // The order matters to resolve(): the first entry of a language is its fallback and the first
    // of all is the last resort. The list must not be empty.
    return {AppLocale(QStringLiteral("en")), AppLocale(QStringLiteral("en"), QStringLiteral("US")),
            AppLocale(QStringLiteral("zh")), AppLocale(QStringLiteral("zh"), QStringLiteral("CN"))};
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) {
    // Only the language decides. The two languages named here must stay the ones
    // lookupAppLocalizations() accepts, or load() would throw for a locale reported as supported.
    const QString language = canonicalLanguageCode(locale.languageCode);
    return language == QLatin1String("en") || language == QLatin1String("zh");
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale) {
    return lookupAppLocalizations(locale);
}

AppLocale AppLocalizationsDelegate::resolve(const AppLocale& requested) {
    const QList<AppLocale> supported = supportedLocales();
    const QString language = canonicalLanguageCode(requested.languageCode);
    // An exact match needs a full pass of its own, because "en" stands before "en_US" and would be
    // taken first.
    for (const AppLocale& candidate : supported) {
        if (candidate.languageCode == language && candidate.countryCode == requested.countryCode)
            return candidate;
    }
    // "zh_TW" has no exact match and ends here as "zh", while "fr_FR" passes both loops and
    // becomes "en".
    for (const AppLocale& candidate : supported) {
        if (candidate.languageCode == language)
            return candidate;
    }
    return supported.first();
}

bool isChineseLocalizations(const AppLocalizations* localizations) {
    // The cast also accepts classes derived from AppLocalizationsZh, so a new Chinese variant
    // should derive from it.
    return dynamic_cast<const AppLocalizationsZh*>(localizations) != nullptr;
}
