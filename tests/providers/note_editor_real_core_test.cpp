#include "providers/note_editor_notifier.h"

#include "core_bridge/core_errors.h"
#include "providers/note_editor_actions.h"
#include "providers/note_list_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

class NoteEditorRealCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }

    NoteEditorNotifier& editor() { return harness->editor(); }
    const NoteEditorState& state() { return harness->state(); }
    bool saved() {
        return state().saveStatus == SaveStatus::saved && !state().isLoading &&
               state().noteDetail.has_value();
    }

    std::unique_ptr<OpenNoteHarness> harness;
};

TEST_F(NoteEditorRealCoreTest, NewNoteIsCreatedAutosavedAndReopensWithItsText) {
    runTask(editor().startBlankNoteSession());
    editor().updateContent(QStringLiteral("# Shopping\n\nmilk"));
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    const QString id = *state().noteDetailId;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(harness->container->read(openedNoteIdProvider).state(), id);
    const QString firstVersion = state().noteDetail->historyId;

    editor().updateContent(state().content + QStringLiteral("\neggs"));
    ASSERT_TRUE(
        waitUntil([&] { return saved() && state().noteDetail->historyId != firstVersion; }));
    EXPECT_FALSE(state().noteDetail->historyId.isEmpty());

    harness = std::make_unique<OpenNoteHarness>(realCore()); // the next launch
    ASSERT_TRUE(runTask(editor().loadNote(id)));
    EXPECT_EQ(state().content.toStdString(), "# Shopping\n\nmilk\neggs");
    EXPECT_FALSE(state().title.isEmpty());
    const auto& recent = harness->container->read(recentOpenedNotesProvider).state();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(recent.front().noteId, id);
}

TEST_F(NoteEditorRealCoreTest, MissingNoteReportsNotFound) {
    EXPECT_FALSE(runTask(editor().loadNote(QStringLiteral("no-such-note"))));
    ASSERT_TRUE(state().error.has_value());
    EXPECT_TRUE(state().error->toLower().contains(QStringLiteral("note not found")))
        << state().error->toStdString();
}

TEST_F(NoteEditorRealCoreTest, DeletedNoteLeavesTheRecentNotesAndRestoreBringsItBack) {
    runTask(editor().startBlankNoteSession());
    editor().updateContent(QStringLiteral("to the trash"));
    runTask(editor().saveNow());
    const QString id = *state().noteDetailId;
    ASSERT_TRUE(runTask(editor().loadNote(id)));
    auto& actions = harness->container->read(noteEditorActionsProvider);
    auto& recent = harness->container->read(recentOpenedNotesProvider);
    ASSERT_EQ(recent.state().size(), 1);

    runTask(actions.deleteAndUnlink(id, false));
    EXPECT_TRUE(recent.state().isEmpty());
    runTask(actions.restoreAndUnlink(id));
    ASSERT_EQ(recent.state().size(), 1);
    EXPECT_EQ(recent.state().front().noteId, id);
}

} // namespace

namespace {

TEST_F(NoteEditorRealCoreTest, OpenOfANoteLeftWhileItsOpenRanLoadsItAgain) {
    runTask(editor().startBlankNoteSession());
    editor().updateContent(QStringLiteral("kept"));
    runTask(editor().saveNow());
    const QString id = *state().noteDetailId;
    auto firstOpen = editor().loadNote(id); // still recording the recent note
    runTask(editor().startBlankNoteSession());
    ASSERT_FALSE(state().noteDetailId.has_value());

    EXPECT_TRUE(runTask(editor().loadNote(id)));
    EXPECT_EQ(state().noteDetailId, id);
    EXPECT_EQ(state().content, QStringLiteral("kept"));
    runTask(std::move(firstOpen));
}

} // namespace
