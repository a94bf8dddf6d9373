// The note body editor as a view: what it tells about its focus, its scrolling and its layout,
// and the top-line anchor it keeps for the view state.
#include "widgets/editor/note_body_editor.h"

#include "widgets/editor/document/soft_breaks.h"
#include "widgets/editor/note_editor_ui_persistence.h"

#include "support/test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace testing_support;

namespace {

class NoteBodyEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override { make(QString()); }
    void make(const QString& text) {
        editor.reset();
        editor = std::make_unique<NoteBodyEditor>(NoteDocument::Services{});
        editor->loadText(text);
        window.resize(600, 300);
        editor->setParent(&window);
        editor->setGeometry(0, 0, 600, 300);
    }
    void makeLong() {
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << QStringLiteral("line %1").arg(i);
        make(lines.join('\n'));
    }

    QWidget window;
    std::unique_ptr<NoteBodyEditor> editor;
};

TEST_F(NoteBodyEditorViewTest, TopLineAnchorOverridesAreNeverNegative) {
    const struct {
        int line;
        double offset;
        int storedLine;
        double storedOffset;
    } cases[] = {{-3, std::nan(""), 0, 0}, {4, -2, 4, 0}, {7, 12.5, 7, 12.5}};
    for (const auto& c : cases) {
        editor->overrideTopLineAnchor(c.line, c.offset);
        EXPECT_EQ(editor->topLineIndex(), c.storedLine);
        EXPECT_EQ(editor->topLinePixelOffset(), c.storedOffset);
    }
}

TEST_F(NoteBodyEditorViewTest, FocusLossIsReportedAfter100MsUnlessFocusComesBack) {
    auto* other = new QLineEdit(&window);
    other->move(0, 310);
    window.resize(600, 340);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The window's activation may have given the editor the focus already.
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    QList<bool> reports;
    QElapsedTimer sinceLoss;
    qint64 lossReportedAfter = -1;
    QObject::connect(editor.get(), &NoteBodyEditor::focusSettled, [&](bool focused) {
        reports << focused;
        if (!focused)
            lossReportedAfter = sinceLoss.elapsed();
    });
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return reports.contains(true); }));

    // Away and straight back: the regained focus is reported, and the loss timer that would
    // have reported the loss has run out by the time a second loss is reported.
    other->setFocus();
    editor->setFocus();
    reports.clear();
    sinceLoss.start();
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return reports.contains(false); }));
    EXPECT_EQ(reports, QList<bool>({false})) << "a short focus loss is never reported";
    EXPECT_GE(lossReportedAfter, NoteBodyEditor::kFocusLossDelayMs);
}

TEST_F(NoteBodyEditorViewTest, ViewportTopIsPublishedOnlyAfterScrollingPauses) {
    makeLong();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QElapsedTimer sinceScroll;
    QList<qint64> quietBeforePublish;
    std::optional<int> published;
    QObject::connect(editor.get(), &NoteBodyEditor::viewportTopPublished,
                     [&](int offset, bool, bool) {
                         quietBeforePublish << sinceScroll.elapsed();
                         published = offset;
                     });
    int idles = 0;
    QObject::connect(editor.get(), &NoteBodyEditor::scrollIdle, [&] { ++idles; });
    QTest::qWait(60);
    quietBeforePublish.clear();

    // Ten scroll steps about 10 ms apart, then a pause.
    for (int i = 1; i <= 10; ++i) {
        sinceScroll.start();
        editor->verticalScrollBar()->setValue(i * 10);
        QTest::qWait(10);
    }
    // Under load the steps may be slower than the debounce, so a publish may come between
    // them; the one that counts is the one after the last step. The idle and the publish timers
    // may fire in either order.
    const int top = editor->firstVisibleLine();
    const int finalOffset = editor->offsetOf(LinePosition{top, 0});
    ASSERT_TRUE(waitUntil([&] { return idles > 0 && published == finalOffset; }))
        << published.value_or(-1) << " " << finalOffset;
    // A coarse timer may fire up to 5% early.
    EXPECT_GE(quietBeforePublish.last() * 100, NoteBodyEditor::kViewportTopDebounceMs * 95);
    EXPECT_EQ(editor->topLineIndex(), top);
    EXPECT_EQ(editor->lastScrollOffset(), 100);
}

// The text edit moves its view with the scroll bar's signals blocked when it sets its bars
// again after a change of the text or of its width: a long text pasted into an empty note left
// the view at its end while the outline and the preview were told nothing (they stayed at the
// top), and the lines brought into view went unstyled.
TEST_F(NoteBodyEditorViewTest, AViewMovedByAChangeOfTextOrWidthIsReportedLikeAScroll) {
    QString text;
    for (int section = 1; section <= 40; ++section)
        text += QStringLiteral("## Section %1\n\n%2\n\n")
                    .arg(section)
                    .arg(QStringLiteral("a long paragraph that wraps ").repeated(20));
    struct Case {
        const char* name;
        std::function<void()> move;
    };
    const Case cases[] = {
        {"a paste far down",
         [&] {
             editor->setSelection(LinearSelection::caret(0));
             editor->replaceRange(0, 0, text, LinearSelection::caret(int(text.size())));
             editor->makeCaretVisible();
         }},
        {"a wider window", [&] { window.resize(1200, 300), editor->setGeometry(0, 0, 1200, 300); }},
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::qWait(100);
        std::optional<int> published;
        const auto connection = QObject::connect(
            editor.get(), &NoteBodyEditor::viewportTopPublished,
            [&](int offset, bool, bool) { published = offset; });
        const int before = editor->verticalScrollBar()->value();
        c.move();
        ASSERT_NE(editor->verticalScrollBar()->value(), before);
        EXPECT_TRUE(waitUntil([&] {
            return published == editor->offsetOf(LinePosition{editor->firstVisibleLine(), 0});
        })) << published.value_or(-1);
        QObject::disconnect(connection);
    }
}

// A publish asked for just before a scroll step (a debounce that came due under load) must not
// send that step's offset at once: the step's own debounce sends it after the pause.
TEST_F(NoteBodyEditorViewTest, APublishAskedForBeforeAScrollStepWaitsForThePauseAfterIt) {
    makeLong();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(60);
    QElapsedTimer sinceScroll;
    QList<qint64> quietBeforePublish;
    QObject::connect(editor.get(), &NoteBodyEditor::viewportTopPublished,
                     [&](int, bool, bool) { quietBeforePublish << sinceScroll.elapsed(); });
    editor->publishViewportTop();
    sinceScroll.start();
    editor->verticalScrollBar()->setValue(50);
    ASSERT_TRUE(waitUntil([&] { return !quietBeforePublish.isEmpty(); }));
    // A coarse timer may fire up to 5% early.
    EXPECT_GE(quietBeforePublish.first() * 100, NoteBodyEditor::kViewportTopDebounceMs * 95);
}

TEST_F(NoteBodyEditorViewTest, PublishRequestsInOneTurnMakeOnePublish) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(60);
    int publishes = 0;
    QObject::connect(editor.get(), &NoteBodyEditor::viewportTopPublished,
                     [&](int, bool atTop, bool atBottom) {
                         ++publishes;
                         EXPECT_TRUE(atTop);
                         EXPECT_FALSE(atBottom)
                             << "a note shorter than the view is never at its bottom";
                     });
    for (int i = 0; i < 5; ++i)
        editor->publishViewportTop();
    // A turn queued after the requests runs after the publish they make.
    bool turnDone = false;
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { turnDone = true; }); });
    ASSERT_TRUE(waitUntil([&] { return turnDone; }));
    EXPECT_EQ(publishes, 1);
}

TEST_F(NoteBodyEditorViewTest, ASmallOffsetNeverReplacesAStoredScrollPosition) {
    const struct {
        double stored;
        int scrolledTo;
        double kept;
    } cases[] = {{120, 0, 120}, {0.2, 0, 0}, {0, 5, 5}};
    makeLong();
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        editor->overrideLastScrollOffset(c.stored);
        editor->verticalScrollBar()->setValue(c.scrolledTo);
        editor->captureScrollOffset();
        EXPECT_EQ(editor->lastScrollOffset(), c.kept);
    }
}

TEST_F(NoteBodyEditorViewTest, LayoutReadinessIsReportedOnceTheEditorHasASize) {
    QSignalSpy ready(editor.get(), &NoteBodyEditor::layoutReady);
    editor->watchLayoutReadiness();
    // The readiness check runs on the next turn; a hidden editor is not ready then.
    bool turnDone = false;
    QTimer::singleShot(0, [&] { turnDone = true; });
    ASSERT_TRUE(waitUntil([&] { return turnDone; }));
    EXPECT_EQ(ready.count(), 0) << "not shown yet";
    window.show();
    ASSERT_TRUE(waitUntil([&] { return ready.count() > 0; }));
    window.resize(640, 320);
    QApplication::processEvents();
    EXPECT_EQ(ready.count(), 1) << "told once";
}

TEST_F(NoteBodyEditorViewTest, APublishAskedForBeforeTheViewWentNeverComes) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int publishes = 0;
    QObject::connect(editor.get(), &NoteBodyEditor::viewportTopPublished,
                     [&](int, bool, bool) { ++publishes; });
    editor->publishViewportTop();
    editor.reset();
    // Two turns: the publish would have come in the first.
    bool turnDone = false;
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { turnDone = true; }); });
    ASSERT_TRUE(waitUntil([&] { return turnDone; }));
    EXPECT_EQ(publishes, 0);
}


// A note with one line of three pieces between short lines.
QString noteWithALongLine() {
    return QStringLiteral("one\ntwo\n") + QString(3 * SoftBreaks::kPieceLength, u'x') +
           QStringLiteral("\nfour\nfive");
}

// The gutter numbers note lines: a long line's later pieces show none, and the lines after it
// keep their own numbers.
TEST_F(NoteBodyEditorViewTest, LineNumbersCountNoteLinesNotTheLongLinesPieces) {
    make(noteWithALongLine());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    editor->setSelection(LinearSelection::caret(editor->textLength()));
    QScrollBar* bar = editor->verticalScrollBar();
    const auto numbersAt = [&](int value) {
        bar->setValue(value);
        QApplication::processEvents();
        QList<int> numbers;
        for (const auto& label : editor->lineNumberLabels(0, editor->viewport()->height()))
            numbers << label.number;
        return numbers;
    };
    struct Case {
        const char* where;
        int value;
        QList<int> numbers;
    };
    const QTextBlock second = editor->lineBlock(2).next();
    ASSERT_TRUE(SoftBreaks::isContinuation(second));
    for (const Case& c : {Case{"top", 0, {1, 2, 3}},
                          Case{"inside the long line", second.firstLineNumber(), {}},
                          Case{"bottom", bar->maximum(), {4, 5}}}) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(numbersAt(c.value), c.numbers);
    }
    // The caret's line is marked by its number.
    const auto labels = editor->lineNumberLabels(0, editor->viewport()->height());
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.back().caret);
    EXPECT_EQ(labels.back().number, 5);
    EXPECT_EQ(editor->lineCount(), 5);
}

// The lowest row of an image's pixels within [top, bottom) and [left, right) that stand out
// from the pixel at `blankX` of the same row; -1 for none.
int lowestInkRow(const QImage& image, int top, int bottom, int left, int right, int blankX) {
    for (int y = std::min(bottom, image.height()) - 1; y >= std::max(0, top); --y) {
        const QColor blank = image.pixelColor(blankX, y);
        for (int x = std::max(0, left); x < std::min(right, image.width()); ++x) {
            const QColor ink = image.pixelColor(x, y);
            const int difference = std::abs(ink.red() - blank.red()) +
                                   std::abs(ink.green() - blank.green()) +
                                   std::abs(ink.blue() - blank.blue());
            if (difference > 120)
                return y;
        }
    }
    return -1;
}

// A line's number stands on the baseline of the line's text, on a line whose CJK text makes it
// taller than a Latin line as well: digits and a capital H both end on the baseline.
TEST_F(NoteBodyEditorViewTest, LineNumbersStandOnTheBaselineOfTheirLinesText) {
    make(QString::fromUtf8("Hello\nH中文：一行\nHi 中文 line\nHello again"));
    editor->setCursorWidth(0); // no caret among the letters
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QImage gutter = editor->lineNumberColumn()->grab().toImage();
    const QImage text = editor->viewport()->grab().toImage();
    ASSERT_EQ(gutter.devicePixelRatio(), 1.0);
    const auto labels = editor->lineNumberLabels(0, editor->viewport()->height());
    ASSERT_EQ(labels.size(), 4);
    const int firstGlyph = int(std::lround(editor->document()->documentMargin()));
    const int glyphWidth = editor->fontMetrics().horizontalAdvance(QLatin1Char('H'));
    const char* const lines[] = {"Latin", "CJK", "Latin and CJK", "Latin after CJK"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        const int top = labels[i].top;
        const int bottom = i + 1 < labels.size() ? labels[i + 1].top : text.height();
        const int letter =
            lowestInkRow(text, top, bottom, firstGlyph, firstGlyph + glyphWidth, text.width() - 2);
        const int digit = lowestInkRow(gutter, top, bottom, 1, gutter.width(), 0);
        ASSERT_GE(letter, 0);
        ASSERT_GE(digit, 0);
        EXPECT_LE(std::abs(digit - letter), 1) << "digit ends at " << digit << ", H at " << letter;
    }
}

// The view state keeps the top line as a note line and the pixels of it scrolled away; at and
// inside a long line's later pieces, and inside an ordinary wrapped line, that comes back to
// the same place.
TEST_F(NoteBodyEditorViewTest, ATopLineInsideALongLineRoundTripsThroughTheViewState) {
    struct Case {
        const char* name;
        QString note;
        int block;
        int rows;
    };
    const QString wrapped =
        QStringLiteral("one\ntwo\n") + QString(4000, u'x') + QStringLiteral("\nfour");
    for (const Case& c : {Case{"a piece's start", noteWithALongLine(), 2, 0},
                          Case{"rows into a piece", noteWithALongLine(), 2, 7},
                          Case{"rows into the first piece", noteWithALongLine(), 0, 5},
                          Case{"rows into a wrapped line", wrapped, 0, 10}}) {
        SCOPED_TRACE(c.name);
        make(c.note);
        window.show();
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([&] { return editor->isLayoutReady(); }));
        QTextBlock block = editor->lineBlock(2);
        for (int i = 0; i < c.block; ++i)
            block = block.next();
        QScrollBar* bar = editor->verticalScrollBar();
        const int value = block.firstLineNumber() + c.rows;
        bar->setValue(value);
        QApplication::processEvents();
        EXPECT_EQ(editor->firstVisibleLine(), 2);
        const double residual = editor->firstVisibleLinePixelOffset();
        EXPECT_EQ(editor->viewportTopOffset(), std::optional<int>(8));
        bar->setValue(0);
        QApplication::processEvents();
        EXPECT_EQ(NoteEditorUiPersistenceCoordinator::scrollValueFor(editor.get(), 2, residual),
                  std::optional<int>(value));
    }
}

// A view left deep inside a line of a million characters is measured and found again without
// laying out the hundreds of pieces above it: each took milliseconds, and reopening such a note
// held the window for a second.
TEST_F(NoteBodyEditorViewTest, AViewDeepInsideAMillionCharacterLineComesBackWithoutLayingOutThePiecesAbove) {
    make(QStringLiteral("one\n") + QString(1000000, u'x') + QStringLiteral("\nend"));
    window.show();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return editor->isLayoutReady(); }));
    const auto laidOut = [&] {
        int count = 0;
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
            count += b.layout() && b.layout()->lineCount() > 0 ? 1 : 0;
        return count;
    };
    QTextBlock deep = editor->lineBlock(1);
    for (int i = 0; i < 200; ++i)
        deep = deep.next();
    ASSERT_TRUE(SoftBreaks::isContinuation(deep));
    editor->document()->documentLayout()->blockBoundingRect(deep); // its rows, as a scroll lays it out
    QScrollBar* bar = editor->verticalScrollBar();
    bar->setValue(deep.firstLineNumber() + 3);
    QApplication::processEvents();
    ASSERT_EQ(editor->firstVisibleLine(), 1);
    ASSERT_EQ(editor->cursorForPosition(QPoint(4, 4)).block().blockNumber(), deep.blockNumber());
    const double residual = editor->firstVisibleLinePixelOffset();
    EXPECT_LT(laidOut(), 20);

    bar->setValue(0);
    QApplication::processEvents();
    const int before = laidOut();
    const std::optional<int> restored =
        NoteEditorUiPersistenceCoordinator::scrollValueFor(editor.get(), 1, residual);
    EXPECT_LT(laidOut() - before, 5);
    ASSERT_TRUE(restored.has_value());
    bar->setValue(*restored);
    QApplication::processEvents();
    EXPECT_EQ(editor->cursorForPosition(QPoint(4, 4)).block().blockNumber(), deep.blockNumber());
    EXPECT_NEAR(editor->firstVisibleLinePixelOffset(), residual, 1.0);
}

} // namespace
