// Styling outside painting: an edit is styled from its own version's analysis (made on the
// worker) whether or not the view paints, a version whose analysis failed keeps no spans of an
// older one, and a hidden view is styled when it is shown.
#include "analytics/analytics_service.h"
#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/highlight_text_style_parser.h"
#include "markdown_highlight/parse_gate.h"
#include "support/real_core.h"
#include "support/test_support.h"
#include "widgets/editor/document/note_document.h"
#include "widgets/editor/engine/editor_test_support.h"
#include "widgets/editor/engine/markdown_renderer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Reads the colour from the layout's format ranges, where the highlighter's styles live, not from
// the text's own char formats. Ranges are half open, and a later range that sets a foreground
// overrides an earlier one over the same column. Without any such range the result is "uncovered",
// which no real colour name can equal.
QString colourAt(const QTextBlock& block, int column) {
    QString colour = QStringLiteral("uncovered");
    for (const auto& range : block.layout()->formats()) {
        if (column >= range.start && column < range.start + range.length &&
            range.format.hasProperty(QTextFormat::ForegroundBrush))
            colour = range.format.foreground().color().name(QColor::HexArgb);
    }
    return colour;
}

// Swallows every paint of the view it watches.
class PaintBlocker final : public QObject {
public:
    int blocked = 0;

protected:
    // Returning true ends the event here, so the viewport's own paint code doesn't run. Other
    // events must pass, or showing and typing would stop working too.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        ++blocked;
        return true;
    }
};

// The theme's "#110000" as HexArgb writes it, with the opaque alpha "ff" in front.
const QString kH1 = QStringLiteral("#ff110000");

// Builds an editor whose theme colours h1 alone, so a single colour comparison tells a heading
// from anything else.
class MarkdownRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRealCore(); }

    void SetUp() override {
        m_themes.setConfigs(std::make_shared<const HighlightTextStyleConfig>(
                                HighlightTextStyleParser::parseFromString(
                                    QStringLiteral("highlights:\n  h1: { color: \"#110000\" }\n"))),
                            nullptr);
        m_core.forwardTo = &realCore();
        QPalette palette = m_editor.palette();
        palette.setColor(QPalette::Base, Qt::white);
        m_editor.setPalette(palette);
        m_editor.resize(600, 300);
    }
    QTextBlock line(int number) const { return m_editor.document()->findBlockByNumber(number); }
    NoteDocument& doc() { return m_editor.noteDocument(); }
    MarkdownRenderer& renderer() { return m_editor.renderer(); }

    // The order matters: the repository refers to the core, and the editor points to the
    // repository, analytics and themes. Members are destroyed in reverse, so the editor goes
    // before what it uses.
    FakeHighlightCore m_core;
    AnalyticsService m_analytics;
    HighlightThemes m_themes;
    MarkdownAnalysisRepository m_analysis{m_core};
    MarkdownEditor m_editor{MarkdownEditor::Services{&m_analysis, &m_analytics, &m_themes}};
};

TEST_F(MarkdownRendererTest, AnEditIsStyledFromItsOwnAnalysisWithoutAnyPaint) {
    PaintBlocker blocker;
    // A scroll area receives its paint events at the viewport, so the filter goes there, and
    // before show() so that the first paint is caught too.
    m_editor.viewport()->installEventFilter(&blocker);
    m_editor.show();
    m_editor.loadText(QStringLiteral("# Title\n\nplain words\n"));
    ASSERT_TRUE(waitForAnalysis(doc()));
    ASSERT_EQ(colourAt(line(0), 3), kH1);
    ASSERT_NE(colourAt(line(2), 3), kH1);
    QApplication::processEvents();

    m_editor.setSelection(LinearSelection::caret(m_editor.offsetOf({2, 0})));
    typeText(m_editor, QStringLiteral("# "));
    ASSERT_TRUE(waitUntil([&] { return colourAt(line(2), 3) == kH1; }))
        << "the new heading is styled though its view never painted";
    EXPECT_EQ(renderer().styledVersion(), doc().version());
    EXPECT_EQ(doc().analysedVersion(), doc().version());
    // Without this check the test would also pass if no paint had been asked for at all.
    EXPECT_GT(blocker.blocked, 0) << "the view did try to paint";
}

TEST_F(MarkdownRendererTest, AVersionWhoseAnalysisFailedKeepsNoSpansOfAnOlderOne) {
    m_editor.show();
    m_editor.loadText(QStringLiteral("# Title\n\nplain words\n"));
    ASSERT_TRUE(waitForAnalysis(doc()));
    ASSERT_EQ(colourAt(line(0), 3), kH1);

    // The heading loses its mark; the next analysis fails.
    m_core.forwardTo = nullptr;
    m_core.parseError = QStringLiteral("analysis failed");
    m_editor.setSelection(LinearSelection::caret(0));
    // Taken before the key press, so the last check shows that the failed version was parsed once
    // and not tried again.
    const int analyses = m_core.parseCalls;
    // Removes the "#" and leaves " Title", which is no heading, so a leftover h1 span would be
    // wrong.
    pressKey(m_editor, Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return renderer().styledVersion() == doc().version(); }));
    EXPECT_TRUE(doc().isAnalysisFailed());
    EXPECT_EQ(colourAt(line(0), 3), QStringLiteral("uncovered"));
    EXPECT_EQ(m_core.parseCalls, analyses + 1);
}

// Lines keep their styles while the worker analyses the typed text, and take the new ones
// when its analysis comes.
TEST_F(MarkdownRendererTest, TypedTextKeepsTheOldStylesUntilItsAnalysisComes) {
    m_editor.show();
    m_editor.loadText(QStringLiteral("# Title\n\nplain words\n"));
    ASSERT_TRUE(waitForAnalysis(doc()));
    // Created after the first analysis has come, so it holds back the parse of the typed text and
    // not that of the loaded one.
    ParseGate gate(m_core, m_analysis);
    m_editor.setSelection(LinearSelection::caret(m_editor.offsetOf({2, 0})));
    typeText(m_editor, QStringLiteral("# "));
    // Sent once the typed text is painted: events run while the test waits.
    bool sent = false;
    ASSERT_TRUE(waitUntil([&] { return sent || (sent = gate.parseStarted()); }))
        << "the typed text was never sent to the worker";
    QApplication::processEvents();
    EXPECT_EQ(colourAt(line(0), 3), kH1) << "the title keeps its style meanwhile";
    EXPECT_NE(colourAt(line(2), 3), kH1);
    // Shows that the colours above were read while the analysis was still pending.
    EXPECT_FALSE(doc().hasAnalysis());

    // The spy has to exist before the gate opens, or it could miss the signal. The checks follow
    // wait() directly, so the new styles must be in place when it returns.
    QSignalSpy ready(&doc(), &NoteDocument::analysisReady);
    gate.letGo();
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(colourAt(line(2), 3), kH1);
    EXPECT_EQ(renderer().styledVersion(), doc().version());
}

TEST_F(MarkdownRendererTest, AHiddenViewIsStyledWhenShown) {
    m_editor.loadText(QStringLiteral("# Title\n"));
    m_editor.moveCaretToDocumentEnd();
    typeText(m_editor, QStringLiteral("x"));
    QApplication::processEvents();
    EXPECT_EQ(doc().analysisCount(), 0) << "nothing is analysed for a view nobody sees";

    // Asked for within show().
    m_editor.show();
    EXPECT_EQ(doc().analysisCount(), 1);
    ASSERT_TRUE(waitForAnalysis(doc()));
    // One parse serves both the load and the typing, since neither started one while the view was
    // hidden.
    EXPECT_EQ(m_core.parseCalls, 1);
    EXPECT_EQ(colourAt(line(0), 4), kH1);
}

} // namespace
