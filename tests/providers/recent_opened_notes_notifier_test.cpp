#include "providers/recent_opened_notes_notifier.h"

#include "platform/state_container.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>

namespace {

using namespace testing_support;

// A store in `folder` with a clock that ticks once a call. Everything is held by value: a file
// operation still queued when a test ends runs on the store's thread after the test is gone.
RecentOpenedNotesRepository::Environment storeIn(const QString& folder) {
    auto now = std::make_shared<std::atomic<qint64>>(1'000);
    return {[folder] { return folder + QStringLiteral("/support"); },
            [folder] { return folder + QStringLiteral("/documents"); }, [now] { return ++*now; }};
}

class RecentOpenedNotesNotifierTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The holder's first load is posted when it is made; let it start, then let every
        // file operation of the test end before the next test starts.
        QCoreApplication::sendPostedEvents();
        runTask(RecentOpenedNotesRepository::waitForPendingIo());
    }

    QString folder = makeTempDir(QStringLiteral("recent-holder"));
    RecentOpenedNotesRepository::Environment environment = storeIn(folder);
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

// Every editor listens to this list, and the editor saves its view state on each scroll and
// caret move: a save that changes nothing in an entry must not wake them.
TEST(RecentOpenedNotesNotifierPublishTest, OnlyARealChangeIsPublished) {
    const RecentOpenedNotesRepository::Environment environment =
        storeIn(makeTempDir(QStringLiteral("recent-publish")));
    ProviderContainer container;
    container.overrideWith(recentOpenedNotesProvider, [environment](Ref&) {
        return std::make_unique<RecentOpenedNotesNotifier>(RecentOpenedNotesRepository(environment));
    });
    RecentOpenedNotesNotifier& holder = container.read(recentOpenedNotesProvider);
    QObject context;
    int published = 0;
    container.listen(recentOpenedNotesProvider, &context,
                     [&](const QList<RecentOpenedNote>&, const QList<RecentOpenedNote>&) {
                         ++published;
                     });
    const QString id = QStringLiteral("n1");
    runTask(holder.refresh());
    runTask(holder.recordOpened(id, QStringLiteral("Note")));
    EditorUiState at;
    at.cursorOffset = 7;
    at.topLineIndex = 2;
    at.topLinePixelOffset = 3.5;

    struct Save {
        const char* what;
        QString title;
        std::optional<EditorUiState> state;
        int publishes;
    };
    EditorUiState scrolled = at;
    scrolled.topLinePixelOffset = 9.25;
    EditorUiState moved = scrolled;
    moved.cursorOffset = 12;
    const Save saves[] = {
        {"a first view state", QStringLiteral("Note"), at, 1},
        {"the same view state again", QStringLiteral("Note"), at, 0},
        {"the same state under the title with spaces", QStringLiteral("  Note "), at, 0},
        {"a scroll", QStringLiteral("Note"), scrolled, 1},
        {"a new title with the same state", QStringLiteral("Renamed"), scrolled, 1},
        {"a new title and a caret move together", QStringLiteral("Again"), moved, 1},
        {"no view state", QStringLiteral("Again"), std::nullopt, 1},
        {"no view state again", QStringLiteral("Again"), std::nullopt, 0},
    };
    for (const Save& save : saves) {
        published = 0;
        runTask(holder.updateEditorState(id, save.title, save.state));
        EXPECT_EQ(published, save.publishes) << save.what;
        ASSERT_EQ(holder.state().size(), 1) << save.what;
        EXPECT_EQ(holder.state().front().editorState, save.state) << save.what;
        EXPECT_EQ(holder.state().front().titleSnapshot, save.title.trimmed()) << save.what;
    }

    // A note the list does not hold yet joins it, once.
    published = 0;
    runTask(holder.updateEditorState(QStringLiteral("n2"), QStringLiteral("Other"), at));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(holder.state().size(), 2);
}

} // namespace
