/*
 * Checks how a locale, given as text or taken from a QLocale, is parsed, turned into a tag and
 * matched to a localization class. There are three ways to ask with different answers for an
 * unsupported language: the strict lookup throws, appLocalizationsForLocale gives United States
 * English, and the delegate's resolve gives plain "en".
 */
#include "l10n/app_localizations.h"

#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

enum class Kind { En, EnUs, Zh, ZhCn, Unsupported };

// typeid compares the exact dynamic type, so a regional class is never taken for its base,
// whatever the order of the checks. Anything not recognised counts as En.
Kind kindOf(const AppLocalizations& l10n) {
    if (typeid(l10n) == typeid(AppLocalizationsEnUs))
        return Kind::EnUs;
    if (typeid(l10n) == typeid(AppLocalizationsZhCn))
        return Kind::ZhCn;
    if (typeid(l10n) == typeid(AppLocalizationsZh))
        return Kind::Zh;
    return Kind::En;
}

TEST(AppLocalizationsTest, LookupPicksTheClassOfTheLocale) {
    const std::pair<const char*, Kind> cases[] = {
        {"en_US", Kind::EnUs},
        {"en-US", Kind::EnUs},
        {"zh_CN", Kind::ZhCn},
        {"zh-cn", Kind::ZhCn},
        {"en", Kind::En},
        {"en_GB", Kind::En},
        {"zh", Kind::Zh},
        {"zh_TW", Kind::Zh},
        {"zh_Hant_TW", Kind::Zh},
        {"ja", Kind::Unsupported},
        {"fr_FR", Kind::Unsupported},
    };
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        const AppLocale locale = AppLocale::fromString(QString::fromLatin1(text));
        // The lookup and isSupported must agree, so both are checked for the same locale. There is
        // no object to examine afterwards, hence the continue.
        if (kind == Kind::Unsupported) {
            EXPECT_THROW(lookupAppLocalizations(locale), ArgumentError);
            EXPECT_FALSE(AppLocalizationsDelegate::isSupported(locale));
            continue;
        }
        const auto l10n = lookupAppLocalizations(locale);
        EXPECT_EQ(kindOf(*l10n), kind);
        EXPECT_EQ(isChineseLocalizations(l10n.get()), kind == Kind::Zh || kind == Kind::ZhCn);
        EXPECT_TRUE(AppLocalizationsDelegate::isSupported(locale));
    }
}

TEST(AppLocalizationsTest, OnlyChineseLocalesAreChinese) {
    const auto zh =
        appLocalizationsForLocale(AppLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_TRUE(isChineseLocalizations(zh.get()));
    const auto en =
        appLocalizationsForLocale(AppLocale(QStringLiteral("en"), QStringLiteral("GB")));
    EXPECT_FALSE(isChineseLocalizations(en.get()));
    // A null pointer is a valid argument and counts as not Chinese.
    EXPECT_FALSE(isChineseLocalizations(nullptr));
    // An unsupported language falls back to English of the United States.
    EXPECT_EQ(kindOf(*appLocalizationsForLocale(AppLocale(QStringLiteral("ja")))), Kind::EnUs);
}

TEST(AppLocalizationsTest, RequestedLocalesResolveToSupportedOnes) {
    // An exact language and country wins, otherwise the bare language is used: "zh_Hans_CN" loses
    // its script and still finds "zh_CN", while "zh_TW" falls back to "zh". Empty text ends at
    // "en" like an unsupported language.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN", "zh_CN"}, {"zh_TW", "zh"}, {"zh_Hans_CN", "zh_CN"},
        {"en_US", "en_US"}, {"en_GB", "en"}, {"ja_JP", "en"},
        {"", "en"},
    };
    for (const auto& [requested, resolved] : cases) {
        SCOPED_TRACE(requested);
        EXPECT_EQ(AppLocalizationsDelegate::resolve(AppLocale::fromString(requested)).toString(),
                  QString::fromLatin1(resolved));
    }
}

TEST(AppLocalizationsTest, LanguageTagsAreBuiltFromLanguageAndCountry) {
    EXPECT_EQ(AppLocale::fromString("zh_CN").toLanguageTag(), "zh-CN");
    EXPECT_EQ(AppLocale::fromString("en").toLanguageTag(), "en");
    // The short tag leaves out the script; only the full one keeps it.
    EXPECT_EQ(AppLocale::fromString("zh_Hant_TW").toLanguageTag(), "zh-TW");
    EXPECT_EQ(AppLocale::fromString("zh_Hant_TW").toFullLanguageTag(), "zh-Hant-TW");
    EXPECT_EQ(AppLocale::fromQLocale(QLocale(QLocale::Chinese, QLocale::China)).toLanguageTag(),
              "zh-CN");
    EXPECT_EQ(
        AppLocale::fromQLocale(QLocale(QLocale::English, QLocale::UnitedStates)).toLanguageTag(),
        "en-US");
}

TEST(AppLocalizationsTest, DeprecatedLanguageCodesAreCanonicalised) {
    // Old codes are replaced by their present form and letter case is evened out.
    EXPECT_EQ(canonicalLanguageCode("iw"), "he");
    EXPECT_EQ(canonicalLanguageCode("in"), "id");
    EXPECT_EQ(canonicalLanguageCode("ZH"), "zh");
    // Parsing applies the same replacement, so callers need not do it themselves.
    EXPECT_EQ(AppLocale::fromString("iw_IL").languageCode, "he");
}

} // namespace
