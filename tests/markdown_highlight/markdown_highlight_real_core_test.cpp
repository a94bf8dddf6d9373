// The highlight exchange against the real core, on the analysis worker: the text crosses
// through the real shared buffer, the real analysis answers, and the application reads its
// result.
#include "markdown_highlight/markdown_highlight.h"

#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "markdown_highlight/code_block_highlight.h"
#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_fonts.h"
#include "markdown_highlight/highlight_text_style_parser.h"
#include "services/repositories/markdown_analysis_repository.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

QString colourOf(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::ForegroundBrush)
               ? format.foreground().color().name(QColor::HexArgb)
               : QStringLiteral("base");
}

// The colour at `column` of a painted line.
QString colourAt(const HighlightedLine& line, int column) {
    for (const auto& range : line.formats) {
        if (column >= range.start && column < range.start + range.length)
            return colourOf(range.format);
    }
    return QStringLiteral("uncovered");
}

class RealCoreHighlightTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRealCore(); }

    void SetUp() override {
        // Calls pass on to the real core; the fake only counts them.
        m_counter.forwardTo = &realCore();
        m_themes.setConfigs(
            std::make_shared<const HighlightTextStyleConfig>(
                HighlightTextStyleParser::parseFromString(QStringLiteral(R"(
highlights:
  h1: { color: "#110000" }
  h2: { color: "#120000" }
  strong: { color: "#220000" }
  italic: { color: "#230000" }
  link: { color: "#240000" }
)"))),
            nullptr);
        m_base.setForeground(QColor(QStringLiteral("#000000")));
    }
    std::unique_ptr<MarkdownHighlight> makeHighlight() {
        return std::make_unique<MarkdownHighlight>(
            m_analytics, m_themes, [this](const QList<AstTag>& tags) { m_tags = tags; },
            [this](const QList<MarkdownHeading>& headings) { m_headings = headings; });
    }

    // Analyses `text` on the worker and hands the answer to `highlight`.
    bool analyse(MarkdownHighlight& highlight, const QString& text, int start, int end) {
        return highlight.adopt(runTask(m_analysis.analyse(text, start, end)));
    }

    // Paints `line` of `text` the way the editor does: the spans from the held result.
    HighlightedLine paint(MarkdownHighlight& highlight, const QString& text, int line) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        int start = 0;
        for (int i = 0; i < line; ++i)
            start += int(lines[i].size()) + 1;
        EXPECT_TRUE(highlight.hasResult());
        return highlight
            .renderTextSpan(text, m_base, Brightness::Light, start, start + int(lines[line].size()))
            .value_or(HighlightedLine{});
    }

    FakeHighlightCore m_counter;
    MarkdownAnalysisRepository m_analysis{m_counter};
    AnalyticsService m_analytics;
    HighlightThemes m_themes;
    QTextCharFormat m_base;
    QList<AstTag> m_tags;
    QList<MarkdownHeading> m_headings;
};

TEST_F(RealCoreHighlightTest, OutlineSpansAndCursorContext) {
    const QString text = QStringLiteral("# Title \U0001F600\n"      // line 0
                                        "\n"                        // line 1
                                        "Some **bold** and *it*.\n" // line 2
                                        "\n"                        // line 3
                                        "## 中文标题\n"             // line 4
                                        "\n"                        // line 5
                                        "```rust\n"                 // line 6
                                        "fn main() {}\n"            // line 7
                                        "```\n");
    auto highlight = makeHighlight();
    ASSERT_TRUE(analyse(*highlight, text, 10, 10));
    EXPECT_NE(highlight->latestContentHash(), 0);
    waitUntil([&] { return !m_headings.isEmpty(); });

    ASSERT_EQ(m_headings.size(), 2);
    EXPECT_EQ(m_headings[0].level, 1);
    EXPECT_EQ(m_headings[0].title, QStringLiteral("Title \U0001F600"));
    EXPECT_TRUE(text.mid(m_headings[0].start).startsWith(m_headings[0].title));
    EXPECT_EQ(m_headings[1].level, 2);
    EXPECT_EQ(m_headings[1].title, QStringLiteral("中文标题"));
    EXPECT_TRUE(text.mid(m_headings[1].start).startsWith(QStringLiteral("中文标题")));
    // The lines they are on start before their marks.
    EXPECT_EQ(m_headings[0].lineStart, 0);
    EXPECT_EQ(m_headings[1].lineStart, int(text.indexOf(QStringLiteral("## 中文标题"))));

    EXPECT_EQ(colourAt(paint(*highlight, text, 0), 3), QStringLiteral("#ff110000"));
    const HighlightedLine body = paint(*highlight, text, 2);
    EXPECT_EQ(colourAt(body, 0), QStringLiteral("#ff000000"));  // "Some"
    EXPECT_EQ(colourAt(body, 8), QStringLiteral("#ff220000"));  // "bold"
    EXPECT_EQ(colourAt(body, 19), QStringLiteral("#ff230000")); // "it"
    EXPECT_EQ(colourAt(paint(*highlight, text, 4), 4), QStringLiteral("#ff120000"));

    // Fenced code goes to the code highlighter once it has themes.
    CodeTheme theme;
    QTextCharFormat keyword;
    keyword.setForeground(QColor(QStringLiteral("#030303")));
    theme.insert(QStringLiteral("keyword"), keyword);
    const auto themePtr = std::make_shared<const CodeTheme>(theme);
    highlight->initCodeTheme(themePtr, themePtr);
    const HighlightedLine code = paint(*highlight, text, 7);
    EXPECT_EQ(colourAt(code, 0), QStringLiteral("#ff030303"));
    EXPECT_EQ(highlight_fonts::family(code.formats[0].format), QStringLiteral("Source Code Pro"));

    // The nodes around a caret inside the bold word, and the node around them.
    const int caret = int(text.indexOf(QStringLiteral("bold"))) + 1;
    const QList<AstTag> tags =
        runTask(m_analysis.ancestorTags(highlight->latestContentHash(), caret, caret));
    EXPECT_TRUE(std::any_of(tags.cbegin(), tags.cend(),
                            [](const AstTag& tag) { return tag.tag == MdNodeType::strong; }));
    EXPECT_EQ(m_counter.cursorCalls.size(), 1);
    const auto [from, to] =
        runTask(m_analysis.parentRange(highlight->latestContentHash(), caret, caret));
    EXPECT_LE(from, caret);
    EXPECT_GT(to, caret);
}

TEST_F(RealCoreHighlightTest, EveryLineOfALongNoteAfterOneParse) {
    QStringList lines;
    for (int i = 0; i < 3000; ++i) {
        switch (i % 6) {
        case 0:
            lines << QStringLiteral("# Heading %1").arg(i);
            break;
        case 2:
            lines << QStringLiteral("Some **strong** text %1 with a [link](https://x/%1).").arg(i);
            break;
        default:
            lines << QString();
            break;
        }
    }
    const QString text = lines.join(QLatin1Char('\n'));
    auto highlight = makeHighlight();

    ASSERT_TRUE(analyse(*highlight, text, 0, 0));
    int start = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const int end = start + int(lines[i].size());
        const auto line = highlight->renderTextSpan(text, m_base, Brightness::Light, start, end);
        ASSERT_TRUE(line);
        if (i % 6 == 0)
            EXPECT_EQ(colourAt(*line, 3), QStringLiteral("#ff110000")) << i;
        if (i % 6 == 2)
            EXPECT_EQ(colourAt(*line, 8), QStringLiteral("#ff220000")) << i;
        start = end + 1;
    }
    EXPECT_EQ(m_counter.parseCalls, 1);
    EXPECT_EQ(m_counter.addressCalls, 1);
}

TEST_F(RealCoreHighlightTest, TheLargestTextCrossesTheBuffer) {
    QString text(MarkdownHighlight::kMaxTextUnits, QLatin1Char('a'));
    text.replace(0, 6, QStringLiteral("# Big\n"));
    auto highlight = makeHighlight();
    ASSERT_TRUE(analyse(*highlight, text, 0, 0));
    EXPECT_EQ(m_counter.lastByteLength, 3'145'728u);
    EXPECT_EQ(colourAt(*highlight->renderTextSpan(text, m_base, Brightness::Light, 0, 5), 2),
              QStringLiteral("#ff110000"));
}

} // namespace
