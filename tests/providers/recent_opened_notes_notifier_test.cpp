#include "providers/recent_opened_notes_notifier.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

class RecentOpenedNotesNotifierTest : public ::testing::Test {
protected:
    QString folder = makeTempDir(QStringLiteral("recent-holder"));
    qint64 now = 1'000;
    RecentOpenedNotesRepository::Environment environment{
        [this] { return folder + QStringLiteral("/support"); },
        [this] { return folder + QStringLiteral("/documents"); }, [this] { return ++now; }};
    RecentOpenedNotesNotifier holder{RecentOpenedNotesRepository(environment)};

    std::optional<int> caretOf(const QString& id) const {
        for (const RecentOpenedNote& entry : holder.state())
            if (entry.noteId == id)
                return entry.editorState ? entry.editorState->cursorOffset : std::nullopt;
        return std::nullopt;
    }
    static EditorUiState caret(int offset) {
        EditorUiState state;
        state.cursorOffset = offset;
        return state;
    }
};

// A list read from the file before a view state's write has landed must not bring back the
// older state: a note reopened at that moment would lose where the user left it.
TEST_F(RecentOpenedNotesNotifierTest, AListReadBeforeAViewStateLandsKeepsTheNewerState) {
    const QString id = QStringLiteral("n1");
    runTask(holder.recordOpened(id, QStringLiteral("Note")));
    runTask(holder.updateEditorState(id, QStringLiteral("Note"), caret(0)));
    ASSERT_EQ(caretOf(id), 0);

    QCoro::Task<void> staleRead = holder.refresh(); // queued before the write below
    QCoro::Task<void> write = holder.updateEditorState(id, QStringLiteral("Note"), caret(3));
    EXPECT_EQ(caretOf(id), 3) << "shown at once";
    runTask(std::move(staleRead));
    EXPECT_EQ(caretOf(id), 3) << "the older file contents do not win";
    runTask(std::move(write));
    EXPECT_EQ(caretOf(id), 3);

    // Once landed, the file holds it too: a fresh holder reads it back.
    RecentOpenedNotesNotifier fresh{RecentOpenedNotesRepository(environment)};
    runTask(fresh.refresh());
    ASSERT_EQ(fresh.state().size(), 1);
    EXPECT_EQ(fresh.state().front().editorState->cursorOffset, 3);
}

TEST_F(RecentOpenedNotesNotifierTest, ForgettingANoteDropsItsViewStateOnTheWay) {
    const QString id = QStringLiteral("n1");
    runTask(holder.recordOpened(id, QStringLiteral("Note")));
    QCoro::Task<void> write = holder.updateEditorState(id, QStringLiteral("Note"), caret(5));
    runTask(holder.removeAll({id}));
    runTask(std::move(write));
    runTask(holder.refresh());
    EXPECT_TRUE(holder.state().isEmpty());
}

} // namespace
