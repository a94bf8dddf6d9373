/*
 * Checks code highlighting at two levels: the engine, which turns highlighter HTML into tokens
 * with nested scopes, and CodeBlockHighlight, which turns code and a language name into formatted
 * ranges. The fixture holds a light and a dark theme with known colours, and its highlight()
 * checks that the ranges cover the whole code before a test looks at them. The tests then ask for
 * the colour at a character offset, so they don't depend on how the code is cut into pieces.
 */
#include "markdown_highlight/code_block_highlight.h"
#include "markdown_highlight/highlight_fonts.h"
#include "markdown_highlight/highlight_js_engine.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

QTextCharFormat coloured(const char* colour) {
    QTextCharFormat format;
    format.setForeground(QColor(QString::fromLatin1(colour)));
    return format;
}

// The light and dark themes differ only in their root colour, so a check on plain text tells which
// one was used.
CodeThemePtr makeTheme(const char* root) {
    CodeTheme theme;
    QTextCharFormat rootStyle = coloured(root);
    // Opaque on purpose: the test for a transparent background would prove nothing if the theme
    // had none.
    rootStyle.setBackground(QColor(QStringLiteral("#fafafa")));
    theme.insert(QStringLiteral("root"), rootStyle);
    theme.insert(QStringLiteral("code_block"), rootStyle);
    theme.insert(QStringLiteral("keyword"), coloured("#a626a4"));
    theme.insert(QStringLiteral("string"), coloured("#50a14f"));
    theme.insert(QStringLiteral("comment"), coloured("#a0a1a7"));
    theme.insert(QStringLiteral("title"), coloured("#4078f2"));
    // Differs from "title", so a function name shows whether the more exact scope was chosen.
    theme.insert(QStringLiteral("title.function"), coloured("#0184bc"));
    theme.insert(QStringLiteral("tag"), coloured("#e45649"));
    theme.insert(QStringLiteral("name"), coloured("#e45649"));
    theme.insert(QStringLiteral("attr"), coloured("#986801"));
    return std::make_shared<const CodeTheme>(theme);
}

// Tells a format without a foreground from one set to black, since foreground() gives a default
// brush when the property is missing.
QString colourOf(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color().name()
                                                            : QStringLiteral("none");
}

// The colour of the piece that covers `offset`.
QString colourAt(const QList<QTextLayout::FormatRange>& ranges, int offset) {
    // A range holds its start but not its end: start 2 with length 2 covers 2 and 3.
    for (const auto& range : ranges) {
        if (offset >= range.start && offset < range.start + range.length)
            return colourOf(range.format);
    }
    return QStringLiteral("uncovered");
}

// The ranges must cover the code exactly once, in order.
void expectCovers(const QList<QTextLayout::FormatRange>& ranges, qsizetype length) {
    // Holds the offset where the next range must start, so a gap, an overlap or a wrong order
    // fails at the range that causes it. Empty code passes with no ranges.
    int next = 0;
    for (const auto& range : ranges) {
        EXPECT_EQ(range.start, next);
        EXPECT_GT(range.length, 0);
        next = range.start + range.length;
    }
    EXPECT_EQ(next, length);
}

class CodeBlockHighlightTest : public ::testing::Test {
protected:
    // The tests of this fixture go through here, so each highlighted text has its coverage checked
    // too. The font arguments are the text font and the emoji fallbacks that come after the code
    // font.
    QList<QTextLayout::FormatRange> highlight(const QString& code, const QString& language,
                                              Brightness brightness = Brightness::Light) {
        auto ranges =
            m_code.highlightCodeBlock(code, language, QStringLiteral("PT Serif"),
                                      QStringList{QStringLiteral("Noto Emoji")}, brightness);
        expectCovers(ranges, code.size());
        return ranges;
    }

    // The light theme comes first, the dark one second.
    CodeBlockHighlight m_code{makeTheme("#383a42"), makeTheme("#abb2bf")};
};

TEST(HighlightJsEngineTest, EveryGrammarLoadsAndTheAliasTableIsComplete) {
    EXPECT_TRUE(HighlightJsEngine::shared().isReady());
    const auto& modes = HighlightJsEngine::languageModeMap();
    // Exact counts: adding an alias or a grammar means changing these numbers. Several aliases
    // share a grammar, so the set below is smaller than the map.
    EXPECT_EQ(modes.size(), 66);
    EXPECT_EQ(QSet<QString>(modes.cbegin(), modes.cend()).size(), 35);
    EXPECT_EQ(modes.value(QStringLiteral("c++")), QStringLiteral("cpp"));
    EXPECT_EQ(modes.value(QStringLiteral("tex")), QStringLiteral("latex"));
    // Plain "c" is no alias of "cpp"; the test for unknown languages relies on that.
    EXPECT_FALSE(modes.contains(QStringLiteral("c")));
    // Every grammar highlights something without failing.
    for (const QString& grammar : QSet<QString>(modes.cbegin(), modes.cend())) {
        SCOPED_TRACE(grammar.toStdString());
        // The text mixes quotes, comment marks, a tag and braces, so that very different grammars
        // have something to work on. Only getting a result counts here, not which tokens it holds.
        const auto tokens = HighlightJsEngine::shared().highlight(
            QStringLiteral("x = \"a\" # 1 <b> if (y) { return 2; } -- z"), grammar);
        EXPECT_TRUE(tokens.has_value());
    }
}

TEST(HighlightJsEngineTest, ReadsHighlighterOutput) {
    // Offsets count decoded characters, not HTML: "&amp;" is one, so "f&" takes 2 and 3 and the
    // string starts at 4. The classes "hljs-title function_" become the one scope
    // "title.function". Nested spans list their scopes from the outside in, and the outer string
    // goes on after the inner span closes.
    const auto tokens = HighlightJsEngine::tokensFromHtml(QStringLiteral(
        "a <span class=\"hljs-title function_\">f&amp;</span>"
        "<span class=\"hljs-string\">&quot;<span class=\"hljs-subst\">x</span>&#x27;</span>"));
    ASSERT_TRUE(tokens);
    const QList<CodeToken> expected{
        {0, 2, {}},
        {2, 2, {QStringLiteral("title.function")}},
        {4, 1, {QStringLiteral("string")}},
        {5, 1, {QStringLiteral("string"), QStringLiteral("subst")}},
        {6, 1, {QStringLiteral("string")}},
    };
    EXPECT_EQ(*tokens, expected);
    // Input that can't be read in full gives no tokens at all, not a partial list: here a span
    // left open, then a closing tag without a span, then an entity outside the known set.
    EXPECT_FALSE(HighlightJsEngine::tokensFromHtml(QStringLiteral("<span class=\"a\">x")));
    EXPECT_FALSE(HighlightJsEngine::tokensFromHtml(QStringLiteral("x</span>")));
    EXPECT_FALSE(HighlightJsEngine::tokensFromHtml(QStringLiteral("&nbsp;")));
}

TEST_F(CodeBlockHighlightTest, LanguagesAndAliases) {
    struct Case {
        const char* language;
        const char* code;
        int offset;         // a character inside the expected token
        const char* colour; // its colour
    } cases[] = {
        {"cpp", "int main() { return 0; }", 13, "#a626a4"}, // return
        {"c++", "int main() { return 0; }", 13, "#a626a4"},
        {"  PYTHON ", "def f(): pass  # note", 0, "#a626a4"}, // def, after trim + lower case
        {"py", "x = 'text'", 5, "#50a14f"},                   // string
        {"js", "const a = 1; // done", 15, "#a0a1a7"},        // comment
        {"rs", "fn main() {}", 3, "#0184bc"},                 // title.function
        {"html", "<div class=\"a\">x</div>", 1, "#e45649"},   // tag name via xml
        {"yml", "key: \"value\"", 6, "#50a14f"},
        {"sh", "echo \"hi\" # say", 11, "#a0a1a7"},
        {"sql", "SELECT * FROM t", 0, "#a626a4"},
        // Script inside HTML is highlighted as JavaScript.
        {"html", "<script>var x = 1;</script>", 8, "#a626a4"},
        // A tag closes after an attribute whose pattern holds "/"; <b/> is a tag of its own.
        {"xhtml", "<a href=\"x/y\"><b/></a>", 15, "#e45649"},
        // Identifiers beyond ASCII.
        {"py", "def naïve(): pass", 4, "#0184bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Read as UTF-8, since one case has a letter beyond ASCII; the offsets count UTF-16 units
        // of the decoded text.
        const auto ranges = highlight(QString::fromUtf8(c.code), QString::fromUtf8(c.language));
        EXPECT_EQ(colourAt(ranges, c.offset), QLatin1String(c.colour));
    }
}

TEST_F(CodeBlockHighlightTest, CodeIsPaintedInTheCodeFontOnATransparentBackground) {
    const auto ranges = highlight(QStringLiteral("return 1"), QStringLiteral("js"));
    for (const auto& range : ranges) {
        // The order matters: the code font leads, and the text and emoji fonts serve as fallbacks
        // for characters it lacks.
        EXPECT_EQ(range.format.property(QTextFormat::FontFamilies).toStringList(),
                  (QStringList{"Source Code Pro", "PT Serif", "Noto Emoji"}));
        EXPECT_EQ(range.format.background().color().alpha(), 0);
    }
    // Plain text between tokens has the root colour.
    EXPECT_EQ(colourAt(ranges, 6), QStringLiteral("#383a42"));
    // The same code and offset again, with only the brightness changed, so the differing colour
    // must come from the dark theme.
    EXPECT_EQ(
        colourAt(highlight(QStringLiteral("return 1"), QStringLiteral("js"), Brightness::Dark), 6),
        QStringLiteral("#abb2bf"));
}

TEST_F(CodeBlockHighlightTest, UnknownLanguageGetsOneRootRange) {
    // An unsupported name and an empty one are treated alike: the code keeps the root style and
    // the code font, without an error.
    for (const char* language : {"c", "klingon", ""}) {
        SCOPED_TRACE(language);
        const auto ranges = highlight(QStringLiteral("int x = 1;"), QString::fromUtf8(language));
        ASSERT_EQ(ranges.size(), 1);
        EXPECT_EQ(colourOf(ranges[0].format), QStringLiteral("#383a42"));
        EXPECT_EQ(highlight_fonts::family(ranges[0].format), QStringLiteral("Source Code Pro"));
        EXPECT_EQ(ranges[0].format.background().color().alpha(), 0);
    }
    // Without a theme there is no style at all.
    CodeBlockHighlight bare(nullptr, nullptr);
    const auto ranges = bare.highlightCodeBlock(QStringLiteral("x"), QStringLiteral("cpp"),
                                                std::nullopt, std::nullopt, Brightness::Light);
    // The text still gets its one range, so it is not lost; only the colour is missing.
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_FALSE(ranges[0].format.hasProperty(QTextFormat::ForegroundBrush));
}

TEST_F(CodeBlockHighlightTest, EmojiKeepTheirPlaceAndPrivateUseCharactersStay) {
    // One emoji (a surrogate pair) before a string, one inside it, and a private-use character
    // of the note's own that must not turn into an emoji.
    const QString code = QStringLiteral("x = 1 # \U0001F600\nname = '\U0001F389 \uE000 ok'");
    const auto ranges = highlight(code, QStringLiteral("python"));
    // The quote stands at 18: the first emoji takes 8 and 9, the line break 10, and "name = " 11
    // to 17.
    const qsizetype stringStart = code.indexOf(QLatin1Char('\''));
    EXPECT_EQ(colourAt(ranges, int(stringStart)), QStringLiteral("#50a14f"));
    // The closing quote is at 26, with both pairs before it. Were a pair counted as one unit, the
    // string would end two places early and leave this character outside it.
    EXPECT_EQ(colourAt(ranges, int(code.size() - 1)), QStringLiteral("#50a14f"));
    EXPECT_EQ(colourAt(ranges, int(code.indexOf(QLatin1Char('#')))), QStringLiteral("#a0a1a7"));
    // "name" after the first line is not in a comment: the pair before it counted two units.
    EXPECT_EQ(colourAt(ranges, int(code.indexOf(QStringLiteral("name")))),
              QStringLiteral("#383a42"));
}

TEST_F(CodeBlockHighlightTest, ResultsAreCachedPerTextAndLanguage) {
    highlight(QStringLiteral("let a = 1;"), QStringLiteral("js"));
    // Another spelling of the same language: "js" and "JavaScript" lead to one grammar, so the
    // second call adds no entry. The same text as Rust is a result of its own.
    highlight(QStringLiteral("let a = 1;"), QStringLiteral("JavaScript"));
    EXPECT_EQ(m_code.cachedResultCount(), 1);
    highlight(QStringLiteral("let a = 1;"), QStringLiteral("rust"));
    EXPECT_EQ(m_code.cachedResultCount(), 2);
    // Text the size of the whole cache is painted but not kept.
    const QString huge(CodeBlockHighlight::kResultCacheCost, QLatin1Char('a'));
    highlight(huge, QStringLiteral("plaintext"));
    // Still 2, so the large text neither went in nor pushed out the earlier results.
    EXPECT_EQ(m_code.cachedResultCount(), 2);
}

} // namespace
