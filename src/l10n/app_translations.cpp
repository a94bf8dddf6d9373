/*
 * Switches the interface language by swapping the set of installed QTranslators. install()
 * resolves the locale, publishes the matching AppLocalizations and default QLocale, then replaces
 * the translators if the catalogue suffix has changed. TrText::text() looks its text up on each
 * call and so follows the switch.
 */
#include "l10n/app_translations.h"

#include "platform/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

// The catalogues live in this static library; naming their initialiser keeps them linked.
static void initTranslationResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays at global scope.
    Q_INIT_RESOURCE(tulm_translations);
}

namespace {

const QString kResourceFolder = QStringLiteral(":/i18n");

// Owns the translators, since Qt keeps only plain pointers to them; they must live as long as they
// are installed.
struct Installed {
    QString language;
    std::vector<std::unique_ptr<QTranslator>> translators;
};

Installed& installed() {
    static Installed state;
    return state;
}

} // namespace

QString TrText::text() const {
    return source ? QCoreApplication::translate(context, source) : QString();
}

namespace AppTranslations {

QStringList embeddedCatalogues(const QString& suffix) {
    initTranslationResources();
    return QDir(kResourceFolder)
        .entryList({QStringLiteral("*_") + suffix + QStringLiteral(".qm")}, QDir::Files,
                   QDir::Name);
}

QString installedLanguage() {
    return installed().language;
}

void install(const AppLocale& locale) {
    const AppLocale resolved = AppLocalizationsDelegate::resolve(locale);
    std::shared_ptr<const AppLocalizations> localizations =
        AppLocalizationsDelegate::load(resolved);
    const QString suffix = isChineseLocalizations(localizations.get()) ? QStringLiteral("zh_CN")
                                                                       : QStringLiteral("en");
    // Done before the early return below because "zh" and "zh_CN" share catalogues but differ in
    // locale. The move empties the pointer, so the suffix has to be worked out first.
    AppLocalizations::setCurrent(std::move(localizations));
    QLocale::setDefault(resolved.toQLocale());
    Installed& state = installed();
    if (state.language == suffix)
        return;
    // Each translator is taken out of Qt before clear() destroys it.
    for (const auto& translator : state.translators)
        QCoreApplication::removeTranslator(translator.get());
    state.translators.clear();
    state.language = suffix;

    auto add = [&](std::unique_ptr<QTranslator> translator) {
        QCoreApplication::installTranslator(translator.get());
        state.translators.push_back(std::move(translator));
    };
    for (const QString& name : embeddedCatalogues(suffix)) {
        auto translator = std::make_unique<QTranslator>();
        // A catalogue that fails to load is logged and skipped; the others are still installed.
        if (translator->load(name, kResourceFolder))
            add(std::move(translator));
        else
            appLog().error(QStringLiteral("[L10N] cannot load the translation catalogue: ") + name);
    }
    // Qt's own texts (context menus of text fields, standard buttons) where the system has them.
    if (suffix != QLatin1String("en")) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qt_") + suffix,
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            add(std::move(qt));
    }
}

} // namespace AppTranslations
