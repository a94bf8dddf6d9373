#include "markdown_highlight/highlight_fonts.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/highlight_text_style_parser.h"

#include <gtest/gtest.h>

#include <QFont>

#include <vector>

namespace {

std::shared_ptr<const HighlightTextStyleConfig> theme(const char* yaml) {
    return std::make_shared<const HighlightTextStyleConfig>(
        HighlightTextStyleParser::parseFromString(QString::fromUtf8(yaml)));
}

std::vector<int> chain(std::initializer_list<MdNodeType> types) {
    std::vector<int> values;
    for (const MdNodeType type : types)
        values.push_back(int(type));
    return values;
}

QString colourOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return QStringLiteral("none");
    return format.foreground().color().name(QColor::HexArgb);
}

class HighlightStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_themes.setConfigs(theme(R"(
highlights:
  h1: { color: "#E45649", bold: true }
  strong: { color: "#986801", bold: true }
  strongMarker: { alpha: 0.5 }
  headingMarker: { alpha: 0.25 }
  italic: { bold: false, italic: true }
  code: { fontFamily: Source Code Pro, fontFamilyFallback: [Menlo] }
  link: { fontFamily: Serif Link }
  paragraph: { color: "#123456" }
)"),
                            theme("highlights:\n  h1: { color: \"#FFFFFF\" }\n"));
        m_base.setForeground(QColor(QStringLiteral("#383A42")));
        m_base.setFontFamilies({QStringLiteral("PT Serif"), QStringLiteral("Noto Emoji")});
        m_base.setFontPointSize(14);
    }
    QTextCharFormat resolve(std::initializer_list<MdNodeType> types,
                            Brightness brightness = Brightness::Light) {
        const auto values = chain(types);
        return m_style.resolveStyleFromTagValues(values, m_codeTheme, m_base, brightness);
    }

    HighlightThemes m_themes;
    HighlightStyle m_style{m_themes};
    CodeThemePtr m_codeTheme = std::make_shared<const CodeTheme>();
    QTextCharFormat m_base;
};

TEST_F(HighlightStyleTest, ParagraphOnlyChainIsTheBaseStyle) {
    EXPECT_EQ(resolve({MdNodeType::paragraph}), m_base);
    EXPECT_EQ(resolve({}), m_base);
    // Values outside the node types change nothing either.
    const std::vector<int> odd{-1, 66, 200};
    EXPECT_EQ(m_style.resolveStyleFromTagValues(odd, m_codeTheme, m_base, Brightness::Light),
              m_base);
}

TEST_F(HighlightStyleTest, InnerNodesWinAndMarkersFadeTheInheritedColour) {
    const QTextCharFormat heading = resolve({MdNodeType::h1});
    EXPECT_EQ(colourOf(heading), QStringLiteral("#ffe45649"));
    EXPECT_EQ(heading.fontWeight(), QFont::Bold);
    EXPECT_EQ(heading.fontPointSize(), 14); // the base style shows through

    // The heading marker has only an alpha: the heading's colour at a quarter.
    EXPECT_EQ(colourOf(resolve({MdNodeType::h1, MdNodeType::headingMarker})),
              QStringLiteral("#40e45649"));
    // A heading marker with no monospace rule keeps the base font.
    EXPECT_EQ(highlight_fonts::family(resolve({MdNodeType::h1, MdNodeType::headingMarker})),
              QStringLiteral("PT Serif"));

    // Bold false inside a bold heading sets the normal weight explicitly.
    const QTextCharFormat italic = resolve({MdNodeType::h1, MdNodeType::italic});
    EXPECT_EQ(italic.fontWeight(), QFont::Normal);
    EXPECT_TRUE(italic.fontItalic());
    EXPECT_EQ(colourOf(italic), QStringLiteral("#ffe45649"));

    // The dark theme is used for dark brightness.
    EXPECT_EQ(colourOf(resolve({MdNodeType::h1}, Brightness::Dark)), QStringLiteral("#ffffffff"));
}

TEST_F(HighlightStyleTest, FontRules) {
    // A code-like node without an entry gets the monospace font, the base fonts behind it.
    const QTextCharFormat marker = resolve({MdNodeType::strong, MdNodeType::strongMarker});
    EXPECT_EQ(highlight_fonts::family(marker), QStringLiteral("Fira Code Markdown"));
    EXPECT_EQ(highlight_fonts::fallback(marker), (QStringList{"PT Serif", "Noto Emoji"}));
    EXPECT_EQ(colourOf(marker), QStringLiteral("#80986801"));
    const QTextCharFormat listMarker = resolve({MdNodeType::list, MdNodeType::listMarker});
    EXPECT_EQ(highlight_fonts::family(listMarker), QStringLiteral("Fira Code Markdown"));

    // A family with its own fallbacks keeps them.
    const QTextCharFormat code = resolve({MdNodeType::code});
    EXPECT_EQ(code.property(QTextFormat::FontFamilies).toStringList(),
              (QStringList{"Source Code Pro", "Menlo"}));

    // A family without fallbacks puts the inherited fonts behind it.
    const QTextCharFormat link = resolve({MdNodeType::link});
    EXPECT_EQ(link.property(QTextFormat::FontFamilies).toStringList(),
              (QStringList{"Serif Link", "PT Serif", "Noto Emoji"}));

    // A node without an entry that is not code-like changes nothing.
    EXPECT_EQ(resolve({MdNodeType::tableRow}), m_base);
}

TEST_F(HighlightStyleTest, NoThemeLoadedLeavesTheBaseStyle) {
    m_themes.setConfigs(nullptr, nullptr);
    EXPECT_EQ(resolve({MdNodeType::h1, MdNodeType::strongMarker}), m_base);
}

TEST_F(HighlightStyleTest, CacheIsKeyedByChainThemeBaseAndBrightnessAndBounded) {
    const QTextCharFormat first = resolve({MdNodeType::h1});
    EXPECT_EQ(m_style.cacheSize(), 1);
    resolve({MdNodeType::paragraph, MdNodeType::h1}); // paragraph dropped: the same key
    EXPECT_EQ(m_style.cacheSize(), 1);
    resolve({MdNodeType::h1}, Brightness::Dark);
    m_codeTheme = std::make_shared<const CodeTheme>();
    resolve({MdNodeType::h1});
    m_base.setFontPointSize(20);
    EXPECT_EQ(resolve({MdNodeType::h1}).fontPointSize(), 20);
    EXPECT_EQ(m_style.cacheSize(), 4);

    // Filling past the limit empties the cache and starts again.
    for (int i = 0; i < 300; ++i) {
        m_base.setFontPointSize(8 + i);
        resolve({MdNodeType::strong});
        ASSERT_LE(m_style.cacheSize(), HighlightStyle::kCacheLimit);
    }
    EXPECT_LT(m_style.cacheSize(), HighlightStyle::kCacheLimit);
}

TEST(HighlightFonts, FallbackAfterOverride) {
    using highlight_fonts::fallbackAfterOverride;
    EXPECT_EQ(fallbackAfterOverride("Mono", QStringLiteral(" Serif "),
                                    QStringList{"Mono", "", "Serif", " Emoji"}),
              (QStringList{"Serif", "Emoji"}));
    EXPECT_FALSE(fallbackAfterOverride("Mono", std::nullopt, std::nullopt));
    EXPECT_FALSE(fallbackAfterOverride("Mono", QStringLiteral("Mono"), QStringList{" "}));
}

} // namespace
