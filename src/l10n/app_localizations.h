#pragma once

// The application's languages, English and Chinese, and how a requested locale resolves to one
// of them. The texts themselves come from the translation catalogues (l10n/app_translations.h);
// what is left here is the locale: the current AppLocalizations says which language the
// interface shows (the Chinese rule: isChineseLocalizations) for the few places that pick data
// by language (user commands' Chinese names, the legal pages, the core's language tag).

#include <QList>
#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

// A language with an optional script and country: "en", "en_US", "zh_CN", "zh_Hant_TW".
// Language codes are canonical (deprecated codes such as "iw" become their current ones).
struct AppLocale {
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    AppLocale() = default;
    explicit AppLocale(QString language, QString country = {}, QString script = {});

    // Parses "zh_TW", "zh-Hant-TW", "en"; an empty text gives an empty locale.
    static AppLocale fromString(const QString& text);
    // Language and country of a Qt locale (Qt always fills in a country).
    static AppLocale fromQLocale(const QLocale& locale);
    // The platform's current locale.
    static AppLocale system();

    bool isEmpty() const { return languageCode.isEmpty(); }
    // "zh-CN", "en": the language code, then "-" and the country code when there is one.
    QString toLanguageTag() const;
    // Language, script and country joined by hyphens, leaving out what is missing.
    QString toFullLanguageTag() const;
    // "zh_CN", "en".
    QString toString() const;
    QLocale toQLocale() const;

    bool operator==(const AppLocale&) const = default;
};

// Canonical form of a language code: lower case, deprecated codes replaced ("iw" → "he").
QString canonicalLanguageCode(const QString& code);

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    // The locale the object stands for.
    virtual AppLocale locale() const = 0;

    // The localisations in use for `context` (the application's current ones), or null before
    // the application root has chosen any.
    static const AppLocalizations* of(const QWidget* context = nullptr);
    static std::shared_ptr<const AppLocalizations> current();
    static void setCurrent(std::shared_ptr<const AppLocalizations> localizations);
};

class AppLocalizationsEn : public AppLocalizations {
public:
    AppLocale locale() const override { return AppLocale(QStringLiteral("en")); }
};

class AppLocalizationsEnUs final : public AppLocalizationsEn {
public:
    AppLocale locale() const override {
        return AppLocale(QStringLiteral("en"), QStringLiteral("US"));
    }
};

class AppLocalizationsZh : public AppLocalizations {
public:
    AppLocale locale() const override { return AppLocale(QStringLiteral("zh")); }
};

class AppLocalizationsZhCn final : public AppLocalizationsZh {
public:
    AppLocale locale() const override {
        return AppLocale(QStringLiteral("zh"), QStringLiteral("CN"));
    }
};

// The localisations of `locale`; throws ArgumentError for a language other than English or
// Chinese.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);
// As above for `locale`, or the platform's locale when none is given; never throws (English of
// the United States when the language is not supported).
std::unique_ptr<AppLocalizations> appLocalizationsForLocale(const std::optional<AppLocale>& locale);

// What the application root registers: the supported locales and how a requested locale is
// resolved to one of them.
struct AppLocalizationsDelegate {
    // "en", "en_US", "zh", "zh_CN", in this order.
    static QList<AppLocale> supportedLocales();
    static bool isSupported(const AppLocale& locale);
    static std::unique_ptr<AppLocalizations> load(const AppLocale& locale);
    // The supported locale the application uses for `requested`: the same language and
    // country, else the first with the same language, else the first supported one.
    static AppLocale resolve(const AppLocale& requested);
};

// The Chinese rule: true for AppLocalizationsZh and AppLocalizationsZhCn, false otherwise
// (also for none).
bool isChineseLocalizations(const AppLocalizations* localizations);
