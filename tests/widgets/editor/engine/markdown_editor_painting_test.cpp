// Painting from the core's analysis: one analysis per text version, visible lines only, and a
// failed analysis that is not repeated for every line. Analyses run on the worker; the counts
// the editor keeps are read at once, the core's once its answer is back.
#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "markdown_highlight/fake_highlight_core.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/highlight_text_style_parser.h"
#include "markdown_highlight/markdown_highlight.h"
#include "support/real_core.h"
#include "support/test_support.h"
#include "widgets/editor/engine/editor_test_support.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <chrono>

using namespace testing_support;

namespace {

QString colourAt(const QTextBlock& block, int column)
{
    QString colour = QStringLiteral("uncovered");
    for (const auto& range : block.layout()->formats()) {
        if (column >= range.start && column < range.start + range.length
            && range.format.hasProperty(QTextFormat::ForegroundBrush))
            colour = range.format.foreground().color().name(QColor::HexArgb);
    }
    return colour;
}

class EditorPaintingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRealCore(); }

    void SetUp() override
    {
        m_themes.setConfigs(
            std::make_shared<const HighlightTextStyleConfig>(HighlightTextStyleParser::parseFromString(
                QStringLiteral("highlights:\n  h1: { color: \"#110000\" }\n  strong: { color: \"#220000\" }\n"))),
            nullptr);
        QPalette palette = m_editor.palette();
        palette.setColor(QPalette::Base, Qt::white);
        m_editor.setPalette(palette);
        m_editor.resize(600, 300);
    }
    // The real core behind a counting stand-in (which a test may also make fail).
    NoteDocument& doc() { return m_editor.noteDocument(); }

    FakeHighlightCore m_core;
    AnalyticsService m_analytics;
    HighlightThemes m_themes;
    MarkdownAnalysisRepository m_analysis{m_core};
    MarkdownEditor m_editor{MarkdownEditor::Services{&m_analysis, &m_analytics, &m_themes}};
};

QString longNote()
{
    QString text = QStringLiteral("# Title\n\nSome **bold** and ‹1:mark›.\n");
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("Line %1 with **strong** words\n").arg(i);
    return text;
}

TEST_F(EditorPaintingTest, VisibleLinesAreStyledFromOneAnalysisPerTextVersion)
{
    FakeHighlightCore& counter = m_core;
    counter.forwardTo = &realCore();
    m_editor.loadText(longNote());
    ASSERT_TRUE(styleVisibleLines(m_editor));
    m_editor.formatVisibleLines();
    EXPECT_EQ(counter.parseCalls, 1);
    const int formatted = m_editor.formattedBlockCount();
    EXPECT_GT(formatted, 3);
    EXPECT_LT(formatted, 100) << "only the visible lines are styled";

    const QTextDocument* text = m_editor.document();
    EXPECT_EQ(colourAt(text->findBlockByNumber(0), 3), QStringLiteral("#ff110000"));
    EXPECT_EQ(colourAt(text->findBlockByNumber(2), 8), QStringLiteral("#ff220000"));
    // The placeholder mark carries its own style over the line's.
    bool markStyled = false;
    for (const auto& range : text->findBlockByNumber(2).layout()->formats())
        markStyled |= range.start == 18 && range.length == 8 && range.format.fontFamilies().toStringList().contains(QStringLiteral("Iosevka"));
    EXPECT_TRUE(markStyled);

    // A caret move asks no new analysis; a typed character does, once.
    m_editor.setSelection(LinearSelection::caret(12));
    m_editor.formatVisibleLines();
    EXPECT_EQ(doc().analysisCount(), 1);
    typeText(m_editor, QStringLiteral("x"));
    m_editor.formatVisibleLines();
    m_editor.formatVisibleLines();
    EXPECT_EQ(doc().analysisCount(), 2);
    ASSERT_TRUE(waitForAnalysis(doc()));
    EXPECT_EQ(counter.parseCalls, 2);
}

TEST_F(EditorPaintingTest, AFailedAnalysisIsNotRepeatedForEveryLineOrPaint)
{
    FakeHighlightCore& failing = m_core;
    failing.parseError = QStringLiteral("analysis failed");
    m_editor.loadText(longNote());
    EXPECT_FALSE(styleVisibleLines(m_editor));
    m_editor.formatVisibleLines();
    m_editor.repaint();
    EXPECT_EQ(doc().analysisCount(), 1);
    EXPECT_EQ(failing.parseCalls, 1);
    EXPECT_EQ(colourAt(m_editor.document()->findBlockByNumber(0), 3), QStringLiteral("uncovered"));
    // The next text version tries again.
    typeText(m_editor, QStringLiteral("x"));
    m_editor.formatVisibleLines();
    EXPECT_FALSE(waitForAnalysis(doc()));
    EXPECT_EQ(failing.parseCalls, 2);
}

// A keystroke's paint comes before its analysis is asked for; the styles follow when it comes,
// outside the paint, and a scroll styles the lines it brings into view before painting them.
TEST_F(EditorPaintingTest, TypedTextIsPaintedFirstThenStyledAfterThePaint)
{
    FakeHighlightCore& counter = m_core;
    counter.forwardTo = &realCore();
    m_editor.loadText(QStringLiteral("# Other\n"));
    m_editor.show();
    QApplication::processEvents();
    ASSERT_TRUE(waitForAnalysis(doc()));
    const int before = doc().analysisCount();
    m_editor.loadText(longNote());
    EXPECT_EQ(doc().analysisCount(), before + 1) << "a note loaded on screen is sent at once";
    ASSERT_TRUE(waitForAnalysis(doc()));
    EXPECT_EQ(colourAt(m_editor.document()->findBlockByNumber(0), 3), QStringLiteral("#ff110000"));
    QApplication::processEvents();

    // A character typed before the strong words: the analysis waits until it is painted.
    m_editor.setSelection(LinearSelection::caret(m_editor.offsetOf({2, 0})));
    typeText(m_editor, QStringLiteral("x"));
    m_editor.viewport()->repaint();
    EXPECT_EQ(doc().analysisCount(), before + 1) << "the paint does not wait for the analysis";
    ASSERT_TRUE(waitForAnalysis(doc()));
    EXPECT_EQ(doc().analysisCount(), before + 2);
    EXPECT_TRUE(m_editor.highlight()->hasResult());
    EXPECT_EQ(colourAt(m_editor.document()->findBlockByNumber(2), 9), QStringLiteral("#ff220000"));

    // Several keys before the styling runs share one analysis.
    typeText(m_editor, QStringLiteral("yz"));
    m_editor.viewport()->repaint();
    m_editor.viewport()->repaint();
    ASSERT_TRUE(waitForAnalysis(doc()));
    EXPECT_EQ(doc().analysisCount(), before + 3);

    const QTextBlock far = m_editor.document()->findBlockByNumber(2500);
    EXPECT_EQ(colourAt(far, 18), QStringLiteral("uncovered"));
    m_editor.scrollToLineTop(2500);
    // Only the posted calls: the paint's update request waits behind them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(colourAt(far, 18), QStringLiteral("#ff220000")) << "styled before the scroll's paint";
    EXPECT_EQ(doc().analysisCount(), before + 3);
}

// Page Down moves the view with the scroll bar's signals blocked; the headings it brings into
// view are styled all the same, without waiting for a wheel scroll.
TEST_F(EditorPaintingTest, KeysThatPageTheViewStyleTheLinesTheyBringIn)
{
    m_core.forwardTo = &realCore();
    QString text;
    for (int section = 1; section <= 60; ++section) {
        text += QStringLiteral("# Section %1\n\n").arg(section);
        for (int line = 0; line < 8; ++line)
            text += QStringLiteral("Line %1 of section %2\n").arg(line).arg(section);
        text += QLatin1Char('\n');
    }
    m_editor.loadText(text);
    m_editor.resize(600, 700); // a whole section is always in view
    m_editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_editor));
    ASSERT_TRUE(styleVisibleLines(m_editor));
    m_editor.setFocus();
    m_editor.setSelection(LinearSelection::caret(0));
    QSignalSpy scrolled(m_editor.verticalScrollBar(), &QScrollBar::valueChanged);

    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}) {
        const auto topBlock = [&] { return m_editor.cursorForPosition(QPoint(8, 8)).block(); };
        const int topBefore = topBlock().blockNumber();
        const int signalsBefore = int(scrolled.size());
        QTest::keyClick(&m_editor, key);
        const int top = topBlock().blockNumber();
        ASSERT_NE(top, topBefore);
        EXPECT_EQ(scrolled.size(), signalsBefore + 1) << "the move is told once";
        // The first heading line now in view carries the heading colour.
        QTextBlock heading = topBlock();
        while (heading.isValid() && !heading.text().startsWith(QLatin1String("# ")))
            heading = heading.next();
        ASSERT_TRUE(heading.isValid());
        EXPECT_TRUE(waitUntil(
            [&] { return colourAt(heading, 3) == QStringLiteral("#ff110000"); }, 2000))
            << heading.text().toStdString() << " after key " << key;
    }
}

// A jump to a line (the outline's) puts that line at the top also when the lines above it wrap
// in a narrow window: "Section 45" shows section 45, not one several sections above.
TEST_F(EditorPaintingTest, AJumpToALinePutsItAtTheTopAboveWrappedLines)
{
    QString text;
    for (int section = 1; section <= 60; ++section)
        text += QStringLiteral("## Section %1\n\n%2\n\n")
                    .arg(section)
                    .arg(QStringLiteral("a long paragraph that wraps ").repeated(12));
    m_editor.loadText(text);
    m_editor.resize(360, 500);
    m_editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_editor));
    // The user has read through the note once: every line is laid out.
    QScrollBar* bar = m_editor.verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        QApplication::processEvents();
    }
    // (The last sections cannot reach the top: the view ends with the text.)
    for (int section : {45, 12, 30}) {
        const int line = m_editor.positionOf(int(text.indexOf(
                                                 QStringLiteral("## Section %1\n").arg(section))))
                             .line;
        m_editor.scrollToLineTop(line);
        QApplication::processEvents();
        EXPECT_EQ(m_editor.cursorForPosition(QPoint(8, 8)).block().text(),
                  QStringLiteral("## Section %1").arg(section));
    }
}

TEST_F(EditorPaintingTest, LinesTakeOnePointSixTimesTheirHeightAndClicksFindTheirLine)
{
    m_editor.loadText(QStringLiteral("first\nsecond\nthird"));
    m_editor.show();
    QApplication::processEvents();
    const QTextBlock second = m_editor.document()->findBlockByNumber(1);
    const qreal height = m_editor.document()->documentLayout()->blockBoundingRect(second).height();
    const qreal natural = second.layout()->lineAt(0).height();
    EXPECT_NEAR(height, natural * MarkdownEditor::kLineHeight, 0.5);
    auto caretAt = [&](int offset) {
        m_editor.setSelection(LinearSelection::caret(offset));
        return m_editor.cursorRect();
    };
    const QRect first = caretAt(0);
    const QRect middle = caretAt(6);
    const QRect last = caretAt(13);
    EXPECT_NEAR(middle.top() - first.top(), height, 1.0);
    EXPECT_NEAR(last.top() - middle.top(), height, 1.0);
    // A click finds the line drawn there.
    EXPECT_EQ(m_editor.cursorForPosition(middle.center()).blockNumber(), 1);
    EXPECT_EQ(m_editor.cursorForPosition(last.center() + QPoint(0, int(natural * 0.4))).blockNumber(), 2);
}

// A heading of 200,000 letters without a break: laid out at word boundaries, each screen line
// looked ahead to the run's end, and opening the note froze the window for 7 s (a key in it
// took most of a second). A run that long breaks anywhere; other notes keep whole words.
TEST_F(EditorPaintingTest, ALongRunWithoutBreaksOpensAndTakesKeysAtOnceAndOtherNotesKeepWords)
{
    m_editor.show();
    QApplication::processEvents();
    const QString run = QStringLiteral("# ") + QString(200000, u'x') + QStringLiteral("\nend\n");
    const auto opened = std::chrono::steady_clock::now();
    m_editor.loadText(run);
    m_editor.repaint();
    QApplication::processEvents();
    const auto openTook = std::chrono::steady_clock::now() - opened;
    // The heading shows as several blocks (pieces); together they wrap at the editor's width.
    int headingRows = 0;
    for (QTextBlock block = m_editor.lineBlock(0); block.isValid() && m_editor.lineOfBlock(block) == 0;
         block = block.next()) {
        m_editor.document()->documentLayout()->blockBoundingRect(block); // lays it out
        headingRows += block.layout()->lineCount();
    }
    ASSERT_GT(headingRows, 100) << "the run wraps at the editor's width";

    m_editor.setSelection(LinearSelection::caret(100000));
    const auto typed = std::chrono::steady_clock::now();
    typeText(m_editor, QStringLiteral("y"));
    m_editor.repaint();
    const auto keyTook = std::chrono::steady_clock::now() - typed;
    EXPECT_EQ(m_editor.text().mid(99999, 3), QStringLiteral("xyx"));
    // Loose bounds for a busy machine: about 0.3 s and 0.1 s here, 7 s and 0.8 s before.
    EXPECT_LT(openTook, std::chrono::seconds(4));
    EXPECT_LT(keyTook, std::chrono::seconds(2));

    // An ordinary note wraps between words again.
    QString words;
    for (int i = 0; i < 200; ++i)
        words += QStringLiteral("word%1 ").arg(i, 3, 10, QLatin1Char('0'));
    m_editor.loadText(words);
    m_editor.repaint();
    const QTextBlock line = m_editor.document()->firstBlock();
    ASSERT_GT(line.layout()->lineCount(), 1);
    for (int i = 0; i + 1 < line.layout()->lineCount(); ++i) {
        const QTextLine screenLine = line.layout()->lineAt(i);
        EXPECT_EQ(words.at(screenLine.textStart() + screenLine.textLength() - 1), u' ')
            << "screen line " << i << " ends inside a word";
    }
}

// Moving the caret along a line of 1,000,000 letters: each move asks the line's layout where
// the caret goes and where to draw it. The layout threw its shaped text away after every use, so
// each of those questions shaped and analysed the whole line again (about a quarter of a second
// each; opening the note spent most of its 3 s on that).
TEST_F(EditorPaintingTest, TheCaretMovesAlongAMillionCharacterLineWithoutReshapingIt)
{
    m_editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_editor));
    m_editor.loadText(QStringLiteral("# ") + QString(1000000, u'x') + QStringLiteral("\nend\n"));
    m_editor.repaint();
    QApplication::processEvents();
    m_editor.setSelection(LinearSelection::caret(500000));
    m_editor.repaint();

    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(&m_editor, Qt::Key_Right);
        m_editor.repaint();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(m_editor.selection(), LinearSelection::caret(500040));
    EXPECT_TRUE(m_editor.viewport()->rect().contains(m_editor.cursorRect().center()))
        << "the caret is drawn in view";
    // About 16 s before, well under one now; loose for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(3));
}

} // namespace
