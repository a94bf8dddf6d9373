#include "models/fonts/font_display_name.h"

#include <gtest/gtest.h>

namespace {

LocaleNames namesOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    LocaleNames names;
    for (const auto& [tag, name] : pairs)
        names.set(QString::fromUtf8(tag), QString::fromUtf8(name));
    return names;
}

// The name for the interface's language: the exact tag, else its language part, else English,
// else the fallback; tags compared without regard to case, "_" or blanks.
TEST(RemoteFontDisplayNameTest, PicksTheNameForTheLocale) {
    const LocaleNames both = namesOf({{"zh_CN", "思源黑体"}, {"en", "Source Sans"}});
    const LocaleNames chineseOnly = namesOf({{"zh_CN", "思源黑体"}});
    const struct {
        const char* tag;
        const LocaleNames* names;
        const char* name;
    } cases[] = {
        {"zh-CN", &both, "思源黑体"},     {" ZH_cn ", &both, "思源黑体"},
        {"zh-TW", &both, "Source Sans"},  {"fr", &both, "Source Sans"},
        {"fr", &chineseOnly, "Fallback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(RemoteFontDisplayName::pick(*c.names, QStringLiteral("Fallback"),
                                              QString::fromUtf8(c.tag)),
                  QString::fromUtf8(c.name));
    }
    EXPECT_EQ(RemoteFontDisplayName::withFontId("Sample", "sample"), "Sample (sample)");
    EXPECT_EQ(RemoteFontDisplayName::withFontId("sample", "sample"), "sample");
    EXPECT_EQ(RemoteFontDisplayName::withFontId("", "x"), "x");
}

TEST(RemoteFontDisplayNameTest, ThePrimaryFamilyServesTheLanguage) {
    FontFamilies families;
    families.set(QStringLiteral("First"), {QStringLiteral("zh-Hans")});
    families.set(QStringLiteral("Second"), {QStringLiteral("en")});
    EXPECT_EQ(ManifestFontFamilyPick::pickPrimary(families, "zh-cn"), QStringLiteral("First"));
    EXPECT_EQ(ManifestFontFamilyPick::pickPrimary(families, "de"), QStringLiteral("Second"));
    EXPECT_EQ(ManifestFontFamilyPick::cssFamilyStack(families, "de"),
              (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
}

} // namespace
