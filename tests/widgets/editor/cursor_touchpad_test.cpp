/*
 * Tests the cursor touchpad: a drag on a pad is turned into moves of a floating cursor, and the
 * caret or a selection is set when the drag ends. The first tests drive the tracker through its
 * adapter against a fake editor that logs calls, which pins down the speed factor, the selection
 * anchor and what an abandoned drag does. The later ones put a real editor and pad into a window
 * and send touch and mouse events. In both, a drag runs as start, updates and one stop, whose flag
 * says whether the result is kept.
 */
#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"

#include "support/test_support.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/text_target.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A text with a selection, and a floating cursor that records what it was told and lands the
// caret where the test says.
class FakeEditor final : public TextTarget, public FloatingCursorTarget {
public:
    QString value;
    LinearSelection current;
    QStringList events;
    int landAt = 0;

    QString text() const override { return value; }
    LinearSelection selection() const override { return current; }
    void setSelection(LinearSelection s) override { current = s; }
    void replaceRange(int, int, const QString&, LinearSelection) override {}

    void startFloatingCursor() override { events << QStringLiteral("start"); }
    void updateFloatingCursor(QPointF offset) override {
        events << QStringLiteral("update %1,%2").arg(offset.x()).arg(offset.y());
    }
    void endFloatingCursor() override {
        events << QStringLiteral("end");
        // Ending leaves a bare caret, so a range seen afterwards must have been set by the code
        // under test after this call. Cancelling leaves the selection as it was.
        current = LinearSelection::caret(landAt);
    }
    void cancelFloatingCursor() override { events << QStringLiteral("cancel"); }
};

// The order of the members matters: the adapter refers to the editor, and the tracker holds a
// pointer to the adapter and a callback into this object. For the same reason a fixture must stay
// where it was built and not be copied.
struct TrackerFixture {
    FakeEditor editor;
    NoteEditorCursorTouchpadAdapter adapter{editor, editor};
    int trackingEnds = 0;
    CursorTouchpadTracker tracker{&adapter, [this] { ++trackingEnds; }};
};

// The offset counts from the start point, not from the previous update: from (100,100) to (96,120)
// is (-4,20), which times 2.5 gives (-10,50). A drag without movement still sends an update of
// 0,0.
TEST(CursorTouchpadTracker, UpdatesSendTheOffsetFromTheStartTwoAndAHalfTimes) {
    struct Case {
        QPointF start;
        QPointF to;
        QString update;
    } cases[] = {
        {{100, 100}, {110, 100}, QStringLiteral("update 25,0")},
        {{100, 100}, {96, 120}, QStringLiteral("update -10,50")},
        {{0, 0}, {0, 0}, QStringLiteral("update 0,0")},
    };
    for (const Case& c : cases) {
        TrackerFixture f;
        f.tracker.start(c.start);
        f.tracker.update(c.to);
        EXPECT_EQ(f.editor.events, (QStringList{QStringLiteral("start"), c.update}))
            << c.update.toStdString();
    }
}

// With selection mode on at the start, the old base becomes the anchor and the landing place the
// extent: a caret at 5 landing at 2 gives {5, 2}, so the pair may run backwards. The selection {6,
// 3} keeps 6, its base, although 3 is the lower end. An anchor of 40 in a text of 10 characters
// becomes 10.
TEST(CursorTouchpadTracker, TheSelectionModeAtTheStartOfTheDragDecides) {
    struct Case {
        const char* name;
        bool modeAtStart;
        bool modeTurnedDuringDrag;
        LinearSelection before;
        int landAt;
        int textLength;
        LinearSelection after;
    } cases[] = {
        {"plain move", false, false, LinearSelection::caret(5), 2, 10, LinearSelection::caret(2)},
        {"selects back from the caret", true, true, LinearSelection::caret(5), 2, 10, {5, 2}},
        {"selects forward", true, true, LinearSelection::caret(1), 8, 10, {1, 8}},
        {"mode turned on mid-drag does not select", false, true, LinearSelection::caret(5), 2, 10,
         LinearSelection::caret(2)},
        {"mode turned off mid-drag still selects", true, false, LinearSelection::caret(5), 7, 10,
         {5, 7}},
        {"base of a selection, not its start", true, true, {6, 3}, 9, 10, {6, 9}},
        {"a stale anchor is clamped to the text", true, true, LinearSelection::caret(40), 1, 10,
         {10, 1}},
    };
    for (const Case& c : cases) {
        TrackerFixture f;
        f.editor.value = QString(c.textLength, QLatin1Char('x'));
        f.editor.current = c.before;
        f.editor.landAt = c.landAt;
        f.tracker.setSelectionMode(c.modeAtStart);
        f.tracker.start({10, 10});
        // Changes the mode in the middle of the drag; the expected selections follow the value set
        // before start.
        f.tracker.setSelectionMode(c.modeTurnedDuringDrag);
        // The target is the same for every case, since the fake editor lands at landAt whatever
        // the offset is.
        f.tracker.update({4, 10});
        f.tracker.stop(true);
        EXPECT_EQ(f.editor.current, c.after) << c.name;
        EXPECT_EQ(f.editor.events.last(), QStringLiteral("end")) << c.name;
        EXPECT_EQ(f.trackingEnds, 1) << c.name;
        EXPECT_FALSE(f.tracker.isTracking()) << c.name;
        // The anchor has to be dropped with the drag, or the next one could select from an old
        // position.
        EXPECT_FALSE(f.tracker.anchorOffset()) << c.name;
    }
}

TEST(CursorTouchpadTracker, OutsideADragNothingHappensAndAnAbandonedDragChangesNothing) {
    TrackerFixture f;
    f.editor.value = QStringLiteral("0123456789");
    f.editor.current = LinearSelection::caret(5);
    // Differs from the caret at 5, so a drag that was wrongly ended instead of cancelled would
    // show in the selection.
    f.editor.landAt = 1;
    // Update and stop without a start must neither reach the editor nor call the end callback.
    f.tracker.update({1, 1});
    f.tracker.stop(true);
    EXPECT_TRUE(f.editor.events.isEmpty());
    EXPECT_EQ(f.trackingEnds, 0);

    f.tracker.setSelectionMode(true);
    f.tracker.start({0, 0});
    f.tracker.update({-20, 0});
    // False abandons the drag: the editor gets a cancel, while the end callback still runs once so
    // that its owner learns the drag is over.
    f.tracker.stop(false);
    EXPECT_EQ(f.editor.events, (QStringList{QStringLiteral("start"), QStringLiteral("update -50,0"),
                                            QStringLiteral("cancel")}))
        << "no end event when the pad goes away mid-drag";
    EXPECT_EQ(f.editor.current, LinearSelection::caret(5));
    EXPECT_EQ(f.trackingEnds, 1);
    EXPECT_FALSE(f.tracker.isTracking());
    // A later update belongs to no drag.
    f.tracker.update({-40, 0});
    EXPECT_EQ(f.editor.events.size(), 3);
}

// The real editor: the floating caret moves over the text and the caret lands under it.
class CursorTouchpadEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(500, 400);
        auto* layout = new QVBoxLayout(window.get());
        // The window owns the editor and the pad as child widgets, so the fixture keeps plain
        // pointers to them.
        editor = new MarkdownEditor(window.get());
        layout->addWidget(editor, 1);
        // Lines with the same start, so a column lies at the same x on each.
        editor->loadText(QStringLiteral("line one\nline two\nline three"));
        floating = std::make_unique<PlainTextFloatingCursor>(editor);
        adapter = std::make_unique<NoteEditorCursorTouchpadAdapter>(*editor, *floating);
        tracker = std::make_shared<CursorTouchpadTracker>(adapter.get());
        pad = new CursorTouchpadPad(tracker);
        layout->addWidget(pad);
        window->show();
        // Lets the layout and the show event take effect; the tests need real positions for the
        // pad and the text lines.
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
    MarkdownEditor* editor = nullptr;
    std::unique_ptr<PlainTextFloatingCursor> floating;
    std::unique_ptr<NoteEditorCursorTouchpadAdapter> adapter;
    std::shared_ptr<CursorTouchpadTracker> tracker;
    CursorTouchpadPad* pad = nullptr;
};

TEST_F(CursorTouchpadEditorTest, AFingerDragMovesTheCaretDownAndSelectsInSelectionMode) {
    // The first line with its newline takes 9 characters, so column 2 of the second line is offset
    // 11.
    const int secondLineStart = int(QStringLiteral("line one\n").size());
    editor->setSelection(LinearSelection::caret(2));
    QTextCursor below = editor->textCursor();
    below.setPosition(secondLineStart + 2);
    // Measures the line distance in the running editor instead of assuming a font height.
    const double lineStep = editor->cursorRect(below).center().y() - editor->cursorRect().center().y();
    ASSERT_GT(lineStep, 0);
    static QPointingDevice* touch = QTest::createTouchDevice();
    const QPoint start = pad->mapTo(window.get(), pad->rect().center());
    // One line down in the editor is a 2.5 times shorter finger move.
    const QPoint oneLine(0, qRound(lineStep / CursorTouchpadTracker::kSpeedFactor));
    // Each touchEvent call returns a temporary that sends its event when the statement ends, so
    // press, move and release arrive one after the other. Points are given in window coordinates,
    // hence the mapping of the pad's centre.
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    QTest::touchEvent(window.get(), touch).move(0, start + oneLine, window.get());
    EXPECT_TRUE(floating->isActive());
    ASSERT_NE(floating->caretWidget(), nullptr);
    EXPECT_TRUE(floating->caretWidget()->isVisible());
    QTest::touchEvent(window.get(), touch).release(0, start + oneLine, window.get());
    QApplication::processEvents();
    EXPECT_FALSE(floating->caretWidget()->isVisible());
    EXPECT_EQ(editor->selection(), LinearSelection::caret(secondLineStart + 2));

    // The second drag begins at offset 11, where the first one ended. One more line down is 18 +
    // 2, so the selection runs from 11 to 20.
    tracker->setSelectionMode(true);
    QTest::touchEvent(window.get(), touch).press(0, start, window.get());
    QTest::touchEvent(window.get(), touch).move(0, start + oneLine, window.get());
    QTest::touchEvent(window.get(), touch).release(0, start + oneLine, window.get());
    QApplication::processEvents();
    const int thirdLineStart = secondLineStart + int(QStringLiteral("line two\n").size());
    EXPECT_EQ(editor->selection(), (LinearSelection{secondLineStart + 2, thirdLineStart + 2}));
}

// Only touch steers the cursor: the same gesture with a mouse must not even start a drag.
TEST_F(CursorTouchpadEditorTest, AMouseDragOnThePadLeavesTheCaretAlone) {
    editor->setSelection(LinearSelection::caret(3));
    const QPoint start = pad->rect().center();
    QTest::mousePress(pad, Qt::LeftButton, {}, start);
    QTest::mouseMove(pad, start + QPoint(0, 60));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, start + QPoint(0, 60));
    QApplication::processEvents();
    EXPECT_FALSE(tracker->isTracking());
    EXPECT_FALSE(floating->isActive());
    EXPECT_EQ(editor->selection(), LinearSelection::caret(3));
}

TEST_F(CursorTouchpadEditorTest, ClosingThePadMidDragLeavesNoSelectionChange) {
    editor->setSelection(LinearSelection::caret(4));
    tracker->setSelectionMode(true);
    tracker->start({0, 0});
    tracker->update({0, 40});
    ASSERT_TRUE(floating->caretWidget()->isVisible());
    // Deleting a child widget also removes it from its parent, so the window does not delete it
    // again. The fixture's pointer must not be used after this, while the tracker stays alive
    // through the shared pointer held here.
    delete pad;
    EXPECT_FALSE(tracker->isTracking());
    EXPECT_EQ(editor->selection(), LinearSelection::caret(4));
    EXPECT_FALSE(floating->caretWidget()->isVisible()) << "no stray caret is left on the text";
}

} // namespace
