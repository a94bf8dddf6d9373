#include "widgets/editor/note_editor_ui_persistence.h"

#include "providers/open_note_test_support.h"
#include "providers/recent_opened_notes_notifier.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/document/note_save_session.h"
#include "widgets/editor/note_editor_content.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace testing_support;

QString numberedLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join('\n');
}

class EditorViewStateTest : public ::testing::Test {
public:
    void SetUp() override {
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    void TearDown() override {
        content.reset();
        // Closing the editor saves its view through the process-wide queue of the recent notes
        // file: left pending, that write delays the next test's first store access past the
        // short time after a restore that some tests measure within.
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
        harness.reset();
        NoteEditorUiPersistenceCoordinator::setClockForTesting({});
    }
    // Keeps a note just opened within its wait for the restore however slowly the machine runs.
    static void holdTheClock() {
        const QDateTime opened = QDateTime::currentDateTime();
        NoteEditorUiPersistenceCoordinator::setClockForTesting([opened] { return opened; });
    }

    NoteEditorNotifier& session() { return harness->editor(); }
    const NoteEditorState& state() { return harness->state(); }
    QString storedNote(const QString& text) {
        runTask(session().startBlankNoteSession());
        session().updateContent(text);
        runTask(session().saveNow());
        return *state().noteDetailId;
    }
    void openInEditor(const QString& id) {
        runTask(session().loadNote(id));
        content = std::make_unique<NoteEditorContent>(*harness->container, state().noteDetailId,
                                                      false, false, std::nullopt);
        content->resize(800, 600);
        content->show();
        ASSERT_TRUE(waitUntil([&] { return editor().isVisible(); }));
    }
    void follow() { content->update(state().noteDetailId, !state().noteDetail); }
    NoteBodyEditor& editor() { return *content->editor(); }

    // The application quits and starts again: a new container over the same documents and the
    // same recently opened notes file.
    void restart() {
        content.reset();
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
        const QString folder = harness->folder;
        harness = std::make_unique<OpenNoteHarness>(realCore());
        harness->container->overrideWith(recentOpenedNotesProvider, [folder](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(
                RecentOpenedNotesRepository(recentNotesIn(folder)));
        });
    }
    // Puts `line` at the top of the view and the caret at `caret`.
    void placeView(int line, int caret) {
        editor().setSelection(LinearSelection::caret(caret));
        const QTextBlock block = editor().document()->findBlockByNumber(line);
        editor().verticalScrollBar()->setValue(block.firstLineNumber());
        ASSERT_EQ(editor().firstVisibleLine(), line);
    }
    int caret() { return editor().textCursor().position(); }
    // The view state the recently opened notes file holds for the note, once its writes ended.
    std::optional<EditorUiState> storedState(const QString& id) {
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
        for (const RecentOpenedNote& entry :
             runTask(RecentOpenedNotesRepository(recentNotesIn(harness->folder)).load()))
            if (entry.noteId == id)
                return entry.editorState;
        return std::nullopt;
    }

    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorContent> content;
};

TEST_F(EditorViewStateTest, TopLineAndCaretComeBackAfterEverySaveReasonAndARestart) {
    struct Case {
        const char* reason;
        std::function<void(EditorViewStateTest&)> save;
    };
    const QList<Case> cases = {
        {"switch_note",
         [](EditorViewStateTest& t) {
             runTask(t.session().loadNote(t.storedNote(QStringLiteral("other"))));
             t.follow();
         }},
        {"leave_editor",
         [](EditorViewStateTest& t) {
             t.content->captureAndScheduleLeavePersist(EditorLeaveIntent::leaveToList);
         }},
        {"layout_handoff",
         [](EditorViewStateTest& t) {
             t.content->captureAndScheduleLeavePersist(EditorLeaveIntent::layoutHandoff);
         }},
        {"exit_requested",
         [](EditorViewStateTest& t) { runTask(t.content->saveSession().persistOnExitRequested()); }},
        {"deactivate", [](EditorViewStateTest& t) { t.content->saveSession().handleDeactivate(); }},
        {"dispose", [](EditorViewStateTest& t) { t.content.reset(); }},
        {"scroll_idle",
         [](EditorViewStateTest& t) {
             // A scroll gesture ends by itself once scrolling pauses.
             t.editor().verticalScrollBar()->setValue(t.editor().verticalScrollBar()->value() + 1);
             t.editor().verticalScrollBar()->setValue(t.editor().verticalScrollBar()->value() - 1);
             spin(NoteBodyEditor::kScrollIdleMs * 3);
         }},
        {"lifecycle_inactive",
         [](EditorViewStateTest& t) {
             auto* p = t.content->persistence();
             p->handleAppLifecycleState(Qt::ApplicationActive);
             p->handleAppLifecycleState(Qt::ApplicationInactive);
         }},
        {"lifecycle_paused_hidden",
         [](EditorViewStateTest& t) {
             auto* p = t.content->persistence();
             p->handleAppLifecycleState(Qt::ApplicationActive);
             p->handleAppLifecycleState(Qt::ApplicationHidden);
         }},
    };
    const QString text = numberedLines(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        const QString id = storedNote(text);
        openInEditor(id);
        const int caretOffset = text.indexOf(QStringLiteral("line 125"));
        placeView(120, caretOffset);
        c.save(*this);
        spin(50);
        restart();
        openInEditor(id);
        EXPECT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == 120; }))
            << "top line " << editor().firstVisibleLine();
        EXPECT_TRUE(waitUntil([&] { return caret() == caretOffset; })) << "caret " << caret();
        TearDown();
    }
}

TEST_F(EditorViewStateTest, SwitchingBackToANoteInTheSameEditorPutsItsViewBack) {
    const QString text = numberedLines(200);
    const QString first = storedNote(text);
    const QString second = storedNote(QStringLiteral("short"));
    openInEditor(first);
    placeView(80, text.indexOf(QStringLiteral("line 90")));

    runTask(session().loadNote(second));
    follow();
    ASSERT_EQ(editor().text(), QStringLiteral("short"));
    // Opened from the keyboard, the next note is typed into at once.
    QApplication::setActiveWindow(content.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    editor().setFocus();
    runTask(session().loadNote(first));
    follow();
    EXPECT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == 80; }))
        << editor().firstVisibleLine();
    EXPECT_TRUE(waitUntil([&] { return caret() == text.indexOf(QStringLiteral("line 90")); }));
    // Without an on-screen keyboard to put away, the restore leaves the editor its focus.
    spin(50);
    EXPECT_TRUE(editor().hasFocus());
}

// The same with a note of about 1 MiB, switched away from at once after the user placed the
// view: the view saved for it is the one the user left, not the next note's.
TEST_F(EditorViewStateTest, ALargeNoteLeftAtOnceKeepsTheViewTheUserLeft) {
    for (int lines : {200, 70000}) {
        SCOPED_TRACE(lines);
        const QString text = numberedLines(lines);
        const QString first = storedNote(text);
        const QString second = storedNote(QStringLiteral("short"));
        openInEditor(first);
        const int top = lines / 2;
        const int caretAt = text.indexOf(QStringLiteral("line %1\n").arg(top + 5));
        // The restore of a note opened for the first time finds nothing and ends.
        spin(300);
        placeView(top, caretAt);

        runTask(session().loadNote(second));
        follow();
        ASSERT_EQ(editor().text(), QStringLiteral("short"));
        runTask(session().loadNote(first));
        follow();
        EXPECT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == top; }))
            << editor().firstVisibleLine();
        EXPECT_TRUE(waitUntil([&] { return caret() == caretAt; })) << caret();
        content.reset();
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
    }
}

// Left again before its view came back, a note keeps the view saved for it: what the editor
// showed meanwhile is only where loading put it.
TEST_F(EditorViewStateTest, ANoteLeftBeforeItsViewCameBackKeepsItsSavedView) {
    const QString text = numberedLines(70000);
    const QString first = storedNote(text);
    const QString second = storedNote(QStringLiteral("short"));
    const int caretAt = text.indexOf(QStringLiteral("line 35005\n"));
    const std::pair<const char*, std::function<void(EditorViewStateTest&)>> leaves[] = {
        {"another note", [](EditorViewStateTest&) {}},
        {"back to the list",
         [](EditorViewStateTest& t) {
             t.content->captureAndScheduleLeavePersist(EditorLeaveIntent::leaveToList);
         }},
    };
    openInEditor(first);
    spin(300);
    for (const auto& [how, leave] : leaves) {
        SCOPED_TRACE(how);
        placeView(35000, caretAt);
        runTask(session().loadNote(second));
        follow();
        ASSERT_EQ(editor().text(), QStringLiteral("short"));

        holdTheClock();
        runTask(session().loadNote(first));
        follow();
        // Away again at once, before the restore put the view back (the caret, which needs no
        // layout, is back already).
        ASSERT_TRUE(content->isAwaitingViewRestore());
        leave(*this);
        runTask(session().loadNote(second));
        follow();
        ASSERT_EQ(editor().text(), QStringLiteral("short"));
        NoteEditorUiPersistenceCoordinator::setClockForTesting({});
        runTask(RecentOpenedNotesRepository::waitForPendingIo());

        runTask(session().loadNote(first));
        follow();
        EXPECT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == 35000; }))
            << editor().firstVisibleLine();
        EXPECT_TRUE(waitUntil([&] { return caret() == caretAt; })) << caret();
        spin(200);
    }
}

TEST_F(EditorViewStateTest, ALineThatCannotReachTheTopEndsAtTheClampedPositionAndLetsTheUserScroll) {
    // Saved on a long version of the note; the note is short now.
    const QString id = storedNote(numberedLines(60));
    EditorUiState saved;
    saved.topLineIndex = 500;
    saved.topLinePixelOffset = 4;
    saved.cursorOffset = 100000;
    runTask(RecentOpenedNotesRepository(recentNotesIn(harness->folder))
                .updateEditorState(id, QStringLiteral("t"), saved));
    runTask(session().loadNote(id));
    content = std::make_unique<NoteEditorContent>(*harness->container, state().noteDetailId, false,
                                                  false, std::nullopt);
    content->resize(800, 600);
    content->show();

    QScrollBar* bar = editor().verticalScrollBar();
    // The protection after the restore is measured on a clock the test moves itself.
    // (Shared: the editor outlives this body and saves on its way out.)
    const auto now = std::make_shared<QDateTime>(QDateTime::currentDateTime());
    NoteEditorUiPersistenceCoordinator::setClockForTesting([now] { return *now; });
    // The restore ends (bounded: a restore that never ends runs into the test's time limit), at
    // the end of the scroll range, with the caret at the end.
    EXPECT_TRUE(runTask(content->scheduleRestoreUiState(id, QStringLiteral("open_note"))));
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(caret(), editor().text().size());

    // The user scrolls away: the view stays where they put it, also during the protection.
    bar->setValue(bar->maximum() / 2);
    spin(100);
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    // A fall back to the top during the protection is undone.
    bar->setValue(0);
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
    // After the protection, nothing pulls the view any more.
    *now = now->addMSecs(NoteEditorUiPersistenceCoordinator::kGraceMs + 1);
    bar->setValue(0);
    spin(100);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(EditorViewStateTest, ANewerScheduleAnswersTheOlderOneFalseAndOnlyTheNewerRuns) {
    const QString text = numberedLines(200);
    const QString id = storedNote(text);
    runTask(session().loadNote(id));
    // Not shown yet: no layout, so both requests wait.
    content = std::make_unique<NoteEditorContent>(*harness->container, state().noteDetailId, false,
                                                  false, std::nullopt);
    content->resize(800, 600);
    EditorUiState a;
    a.topLineIndex = 10;
    a.cursorOffset = 3;
    runTask(RecentOpenedNotesRepository(recentNotesIn(harness->folder))
                .updateEditorState(id, QStringLiteral("t"), a));
    std::optional<bool> first, second;
    auto run = [&](std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await content->uiRestoreScheduler()->schedule(id, QStringLiteral("open_note"));
    };
    auto t1 = run(first);
    auto t2 = run(second);
    EXPECT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first, false);
    EXPECT_FALSE(second.has_value());
    content->show();
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second, true);
    EXPECT_EQ(editor().firstVisibleLine(), 10);
    EXPECT_EQ(caret(), 3);
}

TEST_F(EditorViewStateTest, ARestoreFinishingAfterTheUserSwitchedNotesLeavesTheFocusAlone) {
    for (const char* reason : {"switch_note", "app_restore"}) {
        SCOPED_TRACE(reason);
        SetUp();
        const QString first = storedNote(numberedLines(200));
        const QString second = storedNote(QStringLiteral("typing here"));
        EditorUiState saved;
        saved.topLineIndex = 50;
        saved.cursorOffset = 10;
        saved.isKeyboardVisible = true;
        runTask(RecentOpenedNotesRepository(recentNotesIn(harness->folder))
                    .updateEditorState(first, QStringLiteral("t"), saved));
        openInEditor(first);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        QApplication::setActiveWindow(content.get());
        // The restore on open has run; the user scrolled a little since.
        ASSERT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == 50; }));
        runTask(session().loadNote(second)); // the editor still shows the first note
        spin(NoteEditorUiPersistenceCoordinator::kGraceMs + 100);
        editor().verticalScrollBar()->setValue(5);
        ASSERT_NE(editor().firstVisibleLine(), 50);

        std::optional<bool> restored;
        auto run = [&]() -> QCoro::Task<void> {
            restored = co_await content->persistence()->restoreUiState(
                std::nullopt, first, QString::fromLatin1(reason));
        };
        // The restore moves the view over the next frames; meanwhile the user opens the other note
        // and types into it.
        auto task = run();
        ASSERT_FALSE(restored.has_value()) << "the restore did not wait for the store";
        follow();
        editor().setFocus();
        ASSERT_TRUE(editor().hasFocus());
        ASSERT_TRUE(waitUntil([&] { return restored.has_value(); }));
        EXPECT_FALSE(*restored);
        spin(50);
        EXPECT_TRUE(editor().hasFocus());
        EXPECT_EQ(editor().text(), QStringLiteral("typing here"));
        TearDown();
    }
}

// After a restart the keys typed go to the restored note (a desktop has no on-screen keyboard
// whose state was saved), unless a field the user clicked into meanwhile holds the focus.
TEST_F(EditorViewStateTest, AfterARestartTheRestoredEditorTakesTheFocusUnlessAFieldHoldsIt) {
    const QString id = storedNote(numberedLines(50));
    EditorUiState saved;
    saved.topLineIndex = 0;
    saved.cursorOffset = 7;
    runTask(RecentOpenedNotesRepository(recentNotesIn(harness->folder))
                .updateEditorState(id, QStringLiteral("t"), saved));
    for (const bool fieldHolds : {false, true}) {
        SCOPED_TRACE(fieldHolds ? "a field holds the focus" : "nothing holds the focus");
        openInEditor(id);
        auto* field = new QLineEdit(content.get());
        field->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        QApplication::setActiveWindow(content.get());
        ASSERT_TRUE(waitUntil([&] { return caret() == 7; }));
        if (fieldHolds) {
            field->setFocus();
            ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        } else {
            editor().clearFocus();
        }
        EXPECT_TRUE(runTask(content->persistence()->restoreUiState(
            std::nullopt, id, QStringLiteral("app_restore"))));
        if (fieldHolds)
            EXPECT_TRUE(field->hasFocus());
        else
            EXPECT_TRUE(editor().hasFocus());
    }
}

TEST_F(EditorViewStateTest, RightAfterARestoreOnlyTheUsersOwnScrollIsSavedWhenScrollingStops) {
    const QString id = storedNote(numberedLines(300));
    RecentOpenedNotesRepository store(recentNotesIn(harness->folder));
    EditorUiState saved;
    saved.topLineIndex = 100;
    runTask(store.updateEditorState(id, QStringLiteral("t"), saved));
    openInEditor(id);
    // Until the restore has finished it keeps putting its line back (a slow machine is still
    // inside it when the line first shows).
    auto* coordinator =
        dynamic_cast<NoteEditorUiPersistenceCoordinator*>(content->persistence());
    ASSERT_NE(coordinator, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return editor().firstVisibleLine() == 100 && !coordinator->isRestoreLoopActive();
    }));
    // The checks below happen "right after" the restore however long the store's writes take
    // on a loaded disk: the time after the restore stands still.
    holdTheClock();
    auto storedTopLine = [&]() -> std::optional<int> {
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
        for (const RecentOpenedNote& entry : runTask(store.load()))
            if (entry.noteId == id && entry.editorState)
                return entry.editorState->topLineIndex;
        return std::nullopt;
    };
    // A marker in the store shows whether a save happened.
    EditorUiState marker;
    marker.topLineIndex = 7;
    runTask(store.updateEditorState(id, QStringLiteral("t"), marker));
    auto* persistence = content->persistence();

    // The view has not moved since the restore: nothing to keep.
    runTask(persistence->persistUiState(QStringLiteral("scroll_idle")));
    EXPECT_EQ(storedTopLine(), 7);
    // Another reason saves regardless.
    runTask(persistence->persistUiState(QStringLiteral("leave_editor")));
    EXPECT_EQ(storedTopLine(), 100);
    runTask(store.updateEditorState(id, QStringLiteral("t"), marker));
    // The user scrolled to another line: kept.
    placeView(140, 0);
    runTask(persistence->persistUiState(QStringLiteral("scroll_idle")));
    EXPECT_EQ(storedTopLine(), 140);
}

TEST_F(EditorViewStateTest, IdleAndLifecycleSavesBeforeTheRestoreKeepTheSavedState) {
    struct Case {
        const char* host;
        // The note page hosts its editor and asks for the restore itself.
        bool page;
        // However long the editor takes to lay the note out (a slow first paint), the restore
        // asked for is still to come.
        int waitedMs;
    };
    const Case cases[] = {
        {"the editor beside the list", false, 0},
        {"the note page, a slow first layout", true,
         NoteEditorUiPersistenceCoordinator::kAwaitRestoreMs * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SetUp();
        const QString id = storedNote(numberedLines(300));
        EditorUiState saved;
        saved.topLineIndex = 100;
        saved.cursorOffset = 7;
        runTask(RecentOpenedNotesRepository(recentNotesIn(harness->folder))
                    .updateEditorState(id, QStringLiteral("t"), saved));
        const auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTime());
        NoteEditorUiPersistenceCoordinator::setClockForTesting([clock] { return *clock; });

        // Not shown yet: the restore waits for a layout while loading's own scrolling goes
        // idle and the application loses the focus.
        runTask(session().loadNote(id));
        std::optional<EditorUiRestoreRequest> request;
        if (c.page)
            request = EditorUiRestoreRequest{id, QStringLiteral("app_restore"), 1, std::nullopt};
        content = std::make_unique<NoteEditorContent>(*harness->container, id, false, c.page,
                                                      request);
        content->resize(800, 600);
        *clock = clock->addMSecs(c.waitedMs);
        for (const char* reason : {"scroll_idle", "lifecycle_inactive", "lifecycle_paused_hidden"})
            runTask(content->persistence()->persistUiState(QString::fromLatin1(reason)));
        const std::optional<EditorUiState> stored = storedState(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->topLineIndex, 100);
        EXPECT_EQ(stored->cursorOffset, 7);

        content->show();
        EXPECT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == 100 && caret() == 7; }))
            << editor().firstVisibleLine() << " " << caret();
        TearDown();
    }
}

} // namespace

namespace {

TEST_F(EditorViewStateTest, ScrollStopBeforeTheRestoreHasReadTheStoreKeepsTheSavedViewState) {
    holdTheClock();
    const QString id = storedNote(numberedLines(300));
    RecentOpenedNotesRepository store(recentNotesIn(harness->folder));
    EditorUiState saved;
    saved.topLineIndex = 100;
    saved.cursorOffset = 5;
    runTask(store.updateEditorState(id, QStringLiteral("t"), saved));
    auto storedTopLine = [&]() -> std::optional<int> {
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
        for (const RecentOpenedNote& entry : runTask(store.load()))
            if (entry.noteId == id && entry.editorState)
                return entry.editorState->topLineIndex;
        return std::nullopt;
    };
    // A page hosts the editor: it asks for the restore itself, later.
    // The wait for that restore is bounded in time; the test's clock stands still at the open,
    // so a slow machine does not end the wait before the scroll stop below.
    const QDateTime opened = QDateTime::currentDateTime();
    runTask(session().loadNote(id));
    content = std::make_unique<NoteEditorContent>(*harness->container, id, false, true,
                                                  std::nullopt);
    NoteEditorUiPersistenceCoordinator::setClockForTesting([opened] { return opened; });
    content->resize(800, 600);
    content->show();
    ASSERT_TRUE(waitUntil([&] { return editor().isVisible(); }));

    // The freshly loaded text stops scrolling at its top before anything was restored.
    runTask(content->persistence()->persistUiState(QStringLiteral("scroll_idle")));
    EXPECT_EQ(storedTopLine(), 100);

    EXPECT_TRUE(runTask(content->scheduleRestoreUiState(id, QStringLiteral("open_note"))));
    EXPECT_EQ(editor().firstVisibleLine(), 100);
    EXPECT_EQ(caret(), 5);
}

} // namespace

namespace {

// An editor hidden in its window (the other layout's, while the note page edits the same note)
// saves its view when it is hidden and no more: the caret where replacing its text left it
// never overwrites the view the shown editor saved, whatever makes it save. Shown again, it
// puts the saved view back.
TEST_F(EditorViewStateTest, AHiddenEditorNeverSavesTheCaretItsReplacedTextLeft) {
    struct Case {
        const char* trigger;
        std::function<void(EditorViewStateTest&)> save;
    };
    const QList<Case> cases = {
        {"exit_requested",
         [](EditorViewStateTest& t) {
             runTask(t.content->saveSession().persistOnExitRequested());
         }},
        {"deactivate", [](EditorViewStateTest& t) { t.content->saveSession().handleDeactivate(); }},
        {"lifecycle_inactive",
         [](EditorViewStateTest& t) {
             auto* p = t.content->persistence();
             p->handleAppLifecycleState(Qt::ApplicationActive);
             p->handleAppLifecycleState(Qt::ApplicationInactive);
         }},
        {"scroll_idle",
         [](EditorViewStateTest& t) {
             t.editor().verticalScrollBar()->setValue(t.editor().verticalScrollBar()->value() + 3);
             spin(NoteBodyEditor::kScrollIdleMs * 3);
         }},
    };
    const QString text = numberedLines(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        SetUp();
        const QString id = storedNote(text);
        QWidget window;
        window.resize(800, 600);
        runTask(session().loadNote(id));
        content = std::make_unique<NoteEditorContent>(*harness->container, id, false, false,
                                                      std::nullopt, &window);
        content->resize(800, 600);
        window.show();
        // The editor goes before the window that holds it, also when a check stops the case.
        auto goesFirst = qScopeGuard([&] { content.reset(); });
        ASSERT_TRUE(
            waitUntil([&] { return editor().isVisible() && !content->isAwaitingViewRestore(); }));
        const int caretOffset = text.indexOf(QStringLiteral("line 125"));
        placeView(120, caretOffset);

        content->hide();
        // The note page types into the note: this editor follows the text.
        session().updateContent(text + QStringLiteral("\nmore"));
        follow();
        ASSERT_EQ(editor().text(), text + QStringLiteral("\nmore"));
        c.save(*this);
        spin(50);
        const std::optional<EditorUiState> stored = storedState(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->cursorOffset, caretOffset);
        EXPECT_EQ(stored->topLineIndex, 120);

        content->show();
        EXPECT_TRUE(waitUntil([&] { return caret() == caretOffset; })) << "caret " << caret();
        EXPECT_TRUE(waitUntil([&] { return editor().firstVisibleLine() == 120; }))
            << "top line " << editor().firstVisibleLine();
        content.reset();
        TearDown();
    }
}

// A new note written in an editor that is hidden (the window went narrow) before its first save
// has no id to save the view under when it hides: its first save, while hidden, saves the view
// it was left with, which the note's page then opens with.
TEST_F(EditorViewStateTest, ANewNoteFirstSavedWhileItsEditorIsHiddenKeepsTheViewItWasLeftWith) {
    runTask(session().startBlankNoteSession());
    QWidget window;
    window.resize(800, 600);
    content = std::make_unique<NoteEditorContent>(*harness->container, std::nullopt, true, false,
                                                  std::nullopt, &window);
    content->resize(800, 600);
    window.show();
    // The editor goes before the window that holds it.
    auto goesFirst = qScopeGuard([&] { content.reset(); });
    ASSERT_TRUE(waitUntil([&] { return editor().isVisible(); }));
    editor().setFocus();
    QTest::keyClicks(&editor(), QStringLiteral("first line"));
    QTest::keyClick(&editor(), Qt::Key_Return);
    QTest::keyClicks(&editor(), QStringLiteral("second line"));
    ASSERT_TRUE(waitUntil([&] { return state().content == editor().text(); }));
    editor().setSelection(LinearSelection::caret(5));
    ASSERT_FALSE(state().noteDetailId);

    content->hide();
    runTask(session().saveNow());
    ASSERT_TRUE(state().noteDetailId);
    follow();
    spin(50);
    const std::optional<EditorUiState> stored = storedState(*state().noteDetailId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->cursorOffset, 5);
}

} // namespace
