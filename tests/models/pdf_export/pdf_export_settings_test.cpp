#include "models/pdf_export/pdf_export_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include <stdexcept>

namespace {

using Preset = PdfExportPagePreset;
using json = nlohmann::ordered_json;

TEST(PdfExportSettings, LenientReader) {
    struct Case {
        const char* name;
        const char* member;
        Preset preset;
        std::optional<int> width, height, margin;
        bool follow, headings, footer, lineNumbers;
    } cases[] = {
        {"empty object gives defaults", "{}", Preset::a4, {}, {}, {}, true, true, false, true},
        {"phone_portrait", R"({"page_preset":"phone_portrait"})", Preset::phonePortrait, {}, {}, {}, true, true, false, true},
        {"phonePortrait", R"({"page_preset":"phonePortrait"})", Preset::phonePortrait, {}, {}, {}, true, true, false, true},
        {"other case reads as a4", R"({"page_preset":"A5"})", Preset::a4, {}, {}, {}, true, true, false, true},
        {"null preset", R"({"page_preset":null})", Preset::a4, {}, {}, {}, true, true, false, true},
        {"sizes as text, fraction and junk",
         R"({"page_preset":"custom","page_width_mm":"150","page_height_mm":150.9,"margin_mm":"abc"})",
         Preset::custom, 150, 150, {}, true, true, false, true},
        {"negative fraction truncates toward zero", R"({"margin_mm":-12.7})", Preset::a4, {}, {}, -12, true, true, false, true},
        // A plain conversion gave 200 for the margin (wrapped) and an undefined width.
        {"numbers beyond int stop at its ends",
         R"({"page_preset":"custom","page_width_mm":1e12,"page_height_mm":-1e12,"margin_mm":4294967496})",
         Preset::custom, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
         std::numeric_limits<int>::max(), true, true, false, true},
        {"flags", R"({"margin_follow_page":false,"heading_numbering":false,"page_footer":true,"code_line_numbers":null})",
         Preset::a4, {}, {}, {}, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfExportSettings s = PdfExportSettings::fromJson(json::parse(c.member));
        EXPECT_EQ(s.pagePreset, c.preset);
        EXPECT_EQ(s.pageWidthMm, c.width);
        EXPECT_EQ(s.pageHeightMm, c.height);
        EXPECT_EQ(s.marginMm, c.margin);
        EXPECT_EQ(s.marginFollowPage, c.follow);
        EXPECT_EQ(s.headingNumbering, c.headings);
        EXPECT_EQ(s.pageFooter, c.footer);
        EXPECT_EQ(s.codeLineNumbers, c.lineNumbers);
    }
    for (const char* bad : {R"({"page_footer":"yes"})", R"({"heading_numbering":1})",
                            R"({"page_preset":3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PdfExportSettings::fromJson(json::parse(bad)), std::runtime_error);
    }
}

TEST(PdfExportSettings, WritesEightKeysInOrderAndForgetsAFollowedMargin) {
    PdfExportSettings s;
    s.marginMm = 12; // held, but the margin follows the page
    s.pagePreset = Preset::phonePortrait;
    EXPECT_EQ(s.toJson().dump(),
              R"({"page_preset":"phone","page_width_mm":null,"page_height_mm":null,"margin_mm":null,)"
              R"("margin_follow_page":true,"heading_numbering":true,"page_footer":false,"code_line_numbers":true})");
    s.marginFollowPage = false;
    EXPECT_EQ(s.toJson()["margin_mm"], 12);
    EXPECT_EQ(PdfExportSettings::fromJson(s.toJson()), s);
}

TEST(PdfExportSettings, MarginsAndCopyWith) {
    EXPECT_EQ(PdfExportSettings::resolveAutoMarginMm(108), 11);
    EXPECT_EQ(PdfExportSettings::resolveAutoMarginMm(148), 15);
    EXPECT_EQ(PdfExportSettings::resolveAutoMarginMm(210), 21);
    EXPECT_EQ(PdfExportSettings::resolveAutoMarginMm(80), 8);
    EXPECT_EQ(PdfExportSettings::resolveAutoMarginMm(420), 25);

    PdfExportSettings s;
    s.marginFollowPage = false;
    s.marginMm = 40;
    EXPECT_EQ(s.resolvedMarginMm(), 25);
    // A clear flag wins over a value for the same field.
    const auto cleared = s.copyWith({.marginMm = 9, .clearMarginMm = true});
    EXPECT_FALSE(cleared.marginMm);
    EXPECT_EQ(s.copyWith({.pagePreset = Preset::custom}).effectivePageWidthMm(), 210);
    EXPECT_EQ(s.copyWith({.pagePreset = Preset::custom}).effectivePageHeightMm(), 297);
}

TEST(PdfExportSettings, ValidateCustomPageAtItsBoundaries) {
    struct Case {
        std::optional<int> width, height;
        std::optional<int> explicitMargin;
        const char* code; // null: valid
    } cases[] = {
        {{}, 150, {}, "custom_page_size_required"},
        {420, 210, {}, nullptr},
        {420, 209, {}, "custom_page_bad_aspect"},
        {80, 247, {}, nullptr},
        {80, 248, {}, "custom_page_bad_aspect"},
        {79, 100, {}, "custom_page_out_of_range"},
        {100, 595, {}, "custom_page_out_of_range"},
        {421, 300, {}, "custom_page_out_of_range"},
        {97, 150, 25, "custom_page_content_too_narrow"},
        {98, 150, 25, nullptr},
        {80, 100, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width.value_or(-1) << "x" << c.height.value_or(-1));
        PdfExportSettings s;
        s.pagePreset = Preset::custom;
        s.pageWidthMm = c.width;
        s.pageHeightMm = c.height;
        if (c.explicitMargin) {
            s.marginFollowPage = false;
            s.marginMm = c.explicitMargin;
        }
        const auto code = s.validateCustomPage();
        if (c.code)
            EXPECT_EQ(code, QString::fromLatin1(c.code));
        else
            EXPECT_FALSE(code) << code->toStdString();
    }
    // Any other preset has nothing to check; with the automatic margin every width passes.
    EXPECT_FALSE(PdfExportSettings{}.validateCustomPage());
    for (int w = 80; w <= 420; ++w) {
        PdfExportSettings s;
        s.pagePreset = Preset::custom;
        s.pageWidthMm = w;
        s.pageHeightMm = std::clamp(w * 2, 80, 594);
        ASSERT_NE(s.validateCustomPage(), QStringLiteral("custom_page_content_too_narrow")) << w;
    }
}

TEST(PdfExportSettings, RenderOptions) {
    PdfExportSettings a4;
    a4.marginMm = 12; // follows the page: not sent
    const PdfRenderOptions o = a4.toCoreRenderOptions(QStringLiteral("zh-CN"), std::nullopt);
    EXPECT_EQ(o.pagePreset, PdfPagePreset::a4);
    EXPECT_FALSE(o.pageWidthMm);
    EXPECT_FALSE(o.pageHeightMm);
    EXPECT_FALSE(o.marginMm);
    EXPECT_TRUE(o.headingNumbering);
    EXPECT_FALSE(o.pageFooter);
    EXPECT_TRUE(o.codeLineNumbers);
    EXPECT_EQ(o.locale, QStringLiteral("zh-CN"));
    EXPECT_FALSE(o.fontFamily);
    EXPECT_TRUE(o.fontDirs.isEmpty());
    EXPECT_TRUE(o.embedImages);
    EXPECT_TRUE(o.renderMath);
    EXPECT_EQ(o.assetScheme, QStringLiteral("quodo"));

    PdfExportSettings custom;
    custom.pagePreset = Preset::custom;
    custom.pageWidthMm = 100;
    custom.pageHeightMm = 150;
    custom.marginFollowPage = false;
    custom.marginMm = 30;
    const PdfRenderOptions c = custom.toCoreRenderOptions(QStringLiteral("en"), QStringLiteral("Iosevka"));
    EXPECT_EQ(c.pagePreset, PdfPagePreset::custom);
    EXPECT_EQ(c.pageWidthMm, 100);
    EXPECT_EQ(c.pageHeightMm, 150);
    EXPECT_EQ(c.marginMm, 25);
    EXPECT_EQ(c.fontFamily, QStringLiteral("Iosevka"));
    custom.marginMm = 5;
    EXPECT_EQ(custom.toCoreRenderOptions({}, {}).marginMm, 8);

    // A custom preset without sizes sends none.
    PdfExportSettings bare;
    bare.pagePreset = Preset::custom;
    const PdfRenderOptions b = bare.toCoreRenderOptions({}, {});
    EXPECT_FALSE(b.pageWidthMm);
    EXPECT_FALSE(b.pageHeightMm);
}

} // namespace
