/*
 * Checks what deleting or restoring a note through the actions changes beyond the note itself: the
 * recent-notes list, the last editor session and the editor's state. The actions run on an
 * in-memory core inside the harness's container, so a test can compare the stored notes with the
 * providers. Loading a note puts it on the recent list, which is why tests load before they
 * delete. Clearing the editor is a separate call that follows the delete.
 */
#include "providers/note_editor_actions.h"

#include "providers/in_memory_note_core.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/last_editor_session_manager.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

class NoteEditorActionsTest : public ::testing::Test {
protected:
    InMemoryNoteCore core;
    // The harness is built on core, so core must be declared first; it is then also destroyed
    // last.
    OpenNoteHarness harness{core};

    NoteEditorActions& actions() { return harness.container->read(noteEditorActionsProvider); }
    RecentOpenedNotesNotifier& recent() {
        return harness.container->read(recentOpenedNotesProvider);
    }
};

TEST_F(NoteEditorActionsTest, BlankIdMakesNoCall) {
    runTask(actions().deleteAndUnlink(QStringLiteral("   "), false));
    runTask(actions().restoreAndUnlink(QString()));
    EXPECT_TRUE(core.sent.isEmpty());
}

TEST_F(NoteEditorActionsTest, DeleteForgetsTheNoteEverywhere) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(runTask(harness.editor().loadNote(QStringLiteral("a"))));
    runTask(LastEditorSessionManager().setLastEditor(QStringLiteral("a")));
    ASSERT_EQ(recent().state().size(), 1);

    runTask(actions().deleteAndUnlink(QStringLiteral("a"), false));
    EXPECT_TRUE(core.notes[QStringLiteral("a")].deletedAt.has_value());
    EXPECT_TRUE(recent().state().isEmpty());
    EXPECT_FALSE(runTask(LastEditorSessionManager().load()).has_value());

    runTask(actions().clearEditorUiAfterUnlink());
    EXPECT_FALSE(harness.state().noteDetail.has_value());
    EXPECT_TRUE(harness.container->read(noteEditorExplicitBlankSessionProvider).state());
}

TEST_F(NoteEditorActionsTest, FailedDeleteIsRaisedAndKeepsTheLastSession) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    runTask(LastEditorSessionManager().setLastEditor(QStringLiteral("a")));
    // The hook runs before the core removes anything, so a throw here leaves the note in place.
    core.beforeReply = [](const InMemoryNoteCore::Sent& s) {
        if (s.call == QStringLiteral("noteDeletePermanent"))
            throw CoreCallError(QStringLiteral("locked"));
    };
    EXPECT_THROW(runTask(actions().deleteAndUnlink(QStringLiteral("a"), true)), CoreCallError);
    EXPECT_TRUE(core.notes.contains(QStringLiteral("a")));
    EXPECT_TRUE(runTask(LastEditorSessionManager().load()).has_value());
}

// The application closing while the recent-notes file is still being written ends the
// delete there: the actions and their container are gone when the write answers.
TEST_F(NoteEditorActionsTest, ContainerGoingDuringTheRecentNotesWriteEndsTheDelete) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(runTask(harness.editor().loadNote(QStringLiteral("a"))));
    ASSERT_EQ(recent().state().size(), 1);

    bool finished = false;
    std::exception_ptr error;
    // The coroutine writes to the locals above by reference and catches its own exception, so that
    // an error is checked below and not lost.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto deleting = actions().deleteAndUnlink(QStringLiteral("a"), false);
            co_await deleting;
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = run();
    // The list's own removal from the recent notes has been published; the actions' removal
    // follows at once in the same turn and is now on the file queue.
    ASSERT_TRUE(waitUntil([&] { return recent().state().isEmpty(); }));
    // From here the delete has no container to return to, and touching a provider after its wait
    // would use a dead object.
    harness.container.reset();
    // This call is static, so it still works without the container; it lets the queued write
    // answer.
    runTask(RecentOpenedNotesRepository::waitForPendingIo());
    // The delete must end quietly: it may neither hang nor throw.
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(error);
    EXPECT_TRUE(core.notes[QStringLiteral("a")].deletedAt.has_value());
}

TEST_F(NoteEditorActionsTest, RestoreRecordsTheTitleTheEditorShows) {
    StoredNote trashed;
    trashed.deletedAt = QStringLiteral("2024-03-01T00:00:00Z");
    core.addNote(QStringLiteral("t"), QStringLiteral("Shown title"), trashed);
    ASSERT_TRUE(runTask(harness.editor().loadNote(QStringLiteral("t"))));
    // Loading a trashed note leaves it off the recent list, so the single entry checked below
    // comes from the restore.
    runTask(actions().restoreAndUnlink(QStringLiteral("t")));
    EXPECT_FALSE(core.notes[QStringLiteral("t")].deletedAt.has_value());
    ASSERT_EQ(recent().state().size(), 1);
    EXPECT_EQ(recent().state().front().titleSnapshot, QStringLiteral("Shown title"));
}

} // namespace
