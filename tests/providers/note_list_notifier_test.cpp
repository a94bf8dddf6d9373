#include "providers/note_list_notifier.h"

#include "core_bridge/core_errors.h"
#include "platform/logger.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/fake_note_core.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_tree_controller.h"
#include "services/last_editor_session_manager.h"
#include "services/recent_opened_notes_repository.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>

using testing_support::FakeNoteCore;
using testing_support::notePage;
using testing_support::noteRow;
using testing_support::runTask;

namespace {

QStringList ids(const QList<NoteItem>& rows) {
    QStringList out;
    for (const auto& row : rows)
        out.append(row.id);
    return out;
}

// Collects log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        appLog().setObserver([this](LogLevel level, const QString& line) {
            m_lines.append({level, line});
        });
    }
    ~LogCapture() { appLog().setObserver(nullptr); }

    bool has(LogLevel level, const QString& fragment) const {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const auto& entry) {
            return entry.first == level && entry.second.contains(fragment);
        });
    }

private:
    QList<std::pair<LogLevel, QString>> m_lines;
};

// ---- the cursor rule --------------------------------------------------------------------------

TEST(NoteListCursor, OffsetUntilMoreThanAThousandRowsThenKeysetUnlessSearching) {
    struct Case {
        const char* name;
        qsizetype loadedBefore;
        NoteListCursorMode mode;
        int pageRows;
        std::optional<QString> expected;
    };
    const auto keyset = NoteListCursorMode::keysetAfterOffsetCap;
    const auto offset = NoteListCursorMode::offsetOnly;
    const Case cases[] = {
        {"empty page ends paging", 0, keyset, 0, std::nullopt},
        {"empty page after many rows", 2000, offset, 0, std::nullopt},
        {"first page", 0, keyset, 50, QStringLiteral("50")},
        {"exactly 1000 still offset", 950, keyset, 50, QStringLiteral("1000")},
        {"1001 switches to keyset", 1000, keyset, 1, QStringLiteral("n0")},
        {"past the cap in a plain list", 1000, keyset, 50, QStringLiteral("n49")},
        {"past the cap in a search", 1000, offset, 50, QStringLiteral("1050")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeNoteListNextCursor(c.loadedBefore, c.mode, notePage(0, c.pageRows).items),
                  c.expected);
    }
}

// ---- against a fake core ----------------------------------------------------------------------

// A container over `core`, with the core started in /documents and the recently opened notes
// kept in a folder of their own.
std::unique_ptr<ProviderContainer> makeContainer(CoreLibApi& core) {
    auto container = std::make_unique<ProviderContainer>();
    testing_support::useCore(*container, core);
    testing_support::setCoreBootstrap(
        *container, CoreLibraryBootstrapState::ready(QStringLiteral("/documents")));
    const QString folder = testing_support::makeTempDir(QStringLiteral("recent-notes"));
    container->overrideWith(recentOpenedNotesProvider, [folder](Ref&) {
        return std::make_unique<RecentOpenedNotesNotifier>(RecentOpenedNotesRepository(
            {[folder] { return folder; }, [folder] { return folder + QStringLiteral("/old"); },
             [] { return QDateTime::currentMSecsSinceEpoch(); }}));
    });
    return container;
}

class NoteListTest : public ::testing::Test {
protected:
    void TearDown() override {
        core.releaseAll();
        container.reset();
    }

    NoteListNotifier& notes() { return container->read(noteListProvider); }
    const NoteListState& state() { return notes().state(); }
    FilterStateNotifier& filter() { return container->read(filterStateProvider); }
    const QList<RecentOpenedNote>& recent() {
        return container->read(recentOpenedNotesProvider).state();
    }

    // Loads `rows` as the list's first page for the current filter.
    void loadRows(const QList<NoteItem>& rows, std::optional<QString> query = {}) {
        core.pages.append(NoteListOut{rows, std::nullopt});
        runTask(notes().refresh(filter().state(), query));
        core.calls.clear();
    }

    FakeNoteCore core;
    std::unique_ptr<ProviderContainer> container = makeContainer(core);
};

TEST_F(NoteListTest, EachViewAsksTheCoreWithItsSpaceTagAndQuery) {
    struct Case {
        const char* name;
        FilterState filter;
        std::optional<QString> query;
        QString expected;
    };
    const QString tag = QStringLiteral("work/plan");
    const Case cases[] = {
        {"all notes", {}, {}, R"(noteList("all", null, null, null, null))"},
        {"all with a tag",
         {std::nullopt, tag},
         {},
         R"(noteList("all", ["work/plan"], null, "work/plan", null))"},
        {"empty tag path is no tag",
         {std::nullopt, QString()},
         {},
         R"(noteList("all", null, null, null, null))"},
        {"inbox as stored by the sidebar",
         {QString(), std::nullopt},
         {},
         R"(noteList("", null, null, null, null))"},
        {"a space",
         {QStringLiteral("s1"), std::nullopt},
         {},
         R"(noteList("s1", null, null, null, null))"},
        {"empty query is a plain list",
         {QStringLiteral("s1"), std::nullopt},
         QString(),
         R"(noteList("s1", null, null, null, null))"},
        {"search in a space with a tag",
         {QStringLiteral("s1"), tag},
         QStringLiteral("plan"),
         R"(noteSearch("s1", ["work/plan"], null, "work/plan", "plan"))"},
        {"search in all notes",
         {},
         QStringLiteral("x"),
         R"(noteSearch("all", null, null, null, "x"))"},
        {"trash ignores tag and query",
         {QStringLiteral("TRASH"), tag},
         QStringLiteral("x"),
         R"(noteListDeleted(null, null))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.calls.clear();
        runTask(notes().refresh(c.filter, c.query));
        EXPECT_EQ(core.calls, QStringList{c.expected});
    }
}

TEST_F(NoteListTest, PagesByOffsetThenByLastIdAndStopsAtTheEmptyPage) {
    for (int first = 0; first < 1050; first += 50)
        core.pages.append(notePage(first, 50));
    runTask(notes().refresh(FilterState{}));
    while (state().items.size() < 1050)
        runTask(notes().loadNotes(FilterState{}));

    const QStringList listCalls = core.callsTo(QStringLiteral("noteList("));
    ASSERT_EQ(listCalls.size(), 21);
    EXPECT_EQ(listCalls[1], R"(noteList("all", null, "50", null, null))");
    EXPECT_EQ(listCalls[20], R"(noteList("all", null, "1000", null, null))");
    EXPECT_EQ(state().cursor, QStringLiteral("n1049"));
    EXPECT_FALSE(state().isLoadCompleted);

    runTask(notes().loadNotes(FilterState{}));
    EXPECT_EQ(core.calls.last(), R"(noteList("all", null, "n1049", null, null))");
    EXPECT_TRUE(state().isLoadCompleted);
    EXPECT_EQ(state().items.size(), 1050);

    // Completed: asking for more makes no call.
    const auto callCount = core.calls.size();
    runTask(notes().loadNotes(FilterState{}));
    EXPECT_EQ(core.calls.size(), callCount);
}

TEST_F(NoteListTest, SearchKeepsOffsetCursorsPastTheCap) {
    const QString query = QStringLiteral("plan");
    for (int first = 0; first < 1050; first += 50)
        core.pages.append(notePage(first, 50));
    runTask(notes().refresh(FilterState{}, query));
    while (state().items.size() < 1050)
        runTask(notes().loadNotes(FilterState{}, query));
    EXPECT_EQ(state().cursor, QStringLiteral("1050"));
    EXPECT_EQ(state().searchQuery, query);
}

TEST_F(NoteListTest, EmptyFirstPageCompletesTheListWithoutFurtherCalls) {
    runTask(notes().refresh(FilterState{}));
    EXPECT_TRUE(state().items.isEmpty());
    EXPECT_TRUE(state().isLoadCompleted);
    EXPECT_FALSE(state().isLoading);
    EXPECT_FALSE(state().cursor);
    runTask(notes().loadNotes(FilterState{}));
    EXPECT_EQ(core.calls.size(), 1);
}

TEST_F(NoteListTest, NextPageWhileAPageIsLoadingMakesNoCall) {
    core.holdReplies = true;
    core.pages.append(notePage(0, 50));
    auto first = notes().refresh(FilterState{});
    EXPECT_TRUE(state().isLoading);
    runTask(notes().loadNotes(FilterState{}));
    EXPECT_EQ(core.calls.size(), 1);
    core.release();
    EXPECT_FALSE(state().isLoading);
    EXPECT_EQ(state().items.size(), 50);
}

TEST_F(NoteListTest, PageReplyOvertakenByARefreshIsDropped) {
    core.pages = {notePage(0, 50, QStringLiteral("old")), notePage(50, 50, QStringLiteral("old")),
                  notePage(0, 3, QStringLiteral("new"))};
    runTask(notes().refresh(FilterState{}));
    core.holdReplies = true;
    auto nextPage = notes().loadNotes(FilterState{});             // old page 2, held
    auto refreshed = notes().refresh({QStringLiteral("s1"), {}}); // new view, held
    ASSERT_EQ(core.heldCount(), 2);

    core.release(1); // the refresh answers first
    EXPECT_EQ(ids(state().items), (QStringList{"new0", "new1", "new2"}));
    core.release(0); // then the overtaken page
    EXPECT_EQ(ids(state().items), (QStringList{"new0", "new1", "new2"}));
    EXPECT_EQ(state().cursor, QStringLiteral("3"));
    EXPECT_FALSE(state().isLoading);
}

TEST_F(NoteListTest, OlderRefreshAnsweringLastNeitherReplacesRowsNorReportsItsFailure) {
    LogCapture log;
    core.holdReplies = true;
    core.pages = {notePage(0, 2, QStringLiteral("a")), notePage(0, 2, QStringLiteral("b"))};
    auto older = notes().refresh(FilterState{}, QStringLiteral("a"));
    auto newer = notes().refresh(FilterState{}, QStringLiteral("b"));
    core.release(1);
    EXPECT_EQ(ids(state().items), (QStringList{"b0", "b1"}));

    core.failCallsStartingWith(QStringLiteral("noteSearch"), QStringLiteral("late failure"));
    core.release(0);
    EXPECT_EQ(ids(state().items), (QStringList{"b0", "b1"}));
    EXPECT_EQ(state().searchQuery, QStringLiteral("b"));
    EXPECT_FALSE(state().loadError);
    EXPECT_FALSE(log.has(LogLevel::Debug, QStringLiteral("failure name=note_load_fail")));
    EXPECT_FALSE(log.has(LogLevel::Error, QStringLiteral("late failure")));
}

TEST_F(NoteListTest, PlainRefreshAfterASearchForgetsTheSearchText) {
    const FilterState all;
    loadRows({noteRow("a")}, QStringLiteral("plan"));
    EXPECT_EQ(state().searchQuery, QStringLiteral("plan"));

    // The user clears the search box: the view refreshes without a query.
    runTask(notes().refresh(all));
    EXPECT_FALSE(state().searchQuery);

    // A later pin reloads the plain list, not the old search.
    core.calls.clear();
    runTask(notes().setPinnedForNotes({"a"}, true));
    EXPECT_EQ(core.calls, (QStringList{R"(noteMaskAsPinned("a", true))",
                                       R"(noteList("all", null, null, null, null))"}));
}

TEST_F(NoteListTest, PinWhileSearchingReloadsTheSameSearch) {
    filter().setSpaceFilter(QStringLiteral("s1"));
    loadRows({noteRow("a"), noteRow("b")}, QStringLiteral("plan"));
    runTask(notes().setPinnedForNotes({"b", "a"}, false));
    EXPECT_EQ(core.calls,
              (QStringList{R"(noteMaskAsPinned("b", false))", R"(noteMaskAsPinned("a", false))",
                           R"(noteSearch("s1", null, null, null, "plan"))"}));
}

TEST_F(NoteListTest, NextPageWithoutAQueryKeepsTheStoredSearchText) {
    core.pages = {notePage(0, 50), notePage(50, 10)};
    runTask(notes().refresh(FilterState{}, QStringLiteral("plan")));
    runTask(notes().loadNotes(FilterState{}));
    EXPECT_EQ(state().searchQuery, QStringLiteral("plan"));
}

TEST_F(NoteListTest, FailedPageKeepsRowsRecordsTheErrorAndTheNextSuccessClearsIt) {
    LogCapture log;
    core.pages = {notePage(0, 50)};
    runTask(notes().refresh(FilterState{}));
    core.failCallsStartingWith(QStringLiteral("noteList"), QStringLiteral("disk is gone"));
    runTask(notes().loadNotes(FilterState{}));

    EXPECT_EQ(state().items.size(), 50);
    EXPECT_EQ(state().cursor, QStringLiteral("50"));
    EXPECT_FALSE(state().isLoading);
    EXPECT_FALSE(state().isLoadCompleted);
    EXPECT_EQ(state().loadErrorText(), QStringLiteral("CoreCallError(disk is gone)"));
    EXPECT_TRUE(log.has(LogLevel::Error, QStringLiteral("CoreCallError(disk is gone)")));
    EXPECT_TRUE(log.has(LogLevel::Debug,
                        QStringLiteral("failure name=note_load_fail error_kind=CoreCallError "
                                       "message=CoreCallError(disk is gone)")));

    core.beforeReply = nullptr;
    core.pages = {notePage(50, 5)};
    runTask(notes().loadNotes(FilterState{}));
    EXPECT_FALSE(state().loadError);
    EXPECT_EQ(state().items.size(), 55);
}

TEST_F(NoteListTest, RepliesArrivingAfterTheContainerIsGoneAreIgnored)
{
    loadRows({noteRow("a")});
    core.holdReplies = true;
    auto refresh = notes().refresh(FilterState{});
    auto remove = notes().deleteNotes({"a"}, false);
    auto pin = notes().setPinnedForNotes({"a"}, true);
    container.reset();
    core.releaseAll(); // must neither crash nor touch the destroyed holders
    EXPECT_EQ(core.calls.size(), 3);
}

// ---- core start-up state ----------------------------------------------------------------------

TEST(NoteListBootstrap, NotReadyCoreGivesACompletedEmptyListWithoutCalls) {
    FakeNoteCore core;
    LogCapture log;
    ProviderContainer container;
    testing_support::useCore(container, core);
    testing_support::setCoreBootstrap(
        container, CoreLibraryBootstrapState::failed(
                       QStringLiteral("/documents"),
                       std::make_exception_ptr(StateError(QStringLiteral("boom"))), StackTrace()));
    auto& notes = container.read(noteListProvider);
    runTask(notes.refresh(FilterState{}, QStringLiteral("q")));
    EXPECT_TRUE(notes.state().isLoadCompleted);
    EXPECT_TRUE(notes.state().items.isEmpty());
    EXPECT_FALSE(notes.state().searchQuery);
    EXPECT_TRUE(core.calls.isEmpty());
    EXPECT_TRUE(log.has(LogLevel::Warning, QStringLiteral("StateError: boom")));
}

TEST(NoteListBootstrap, BecomingReadyLoadsTheFirstPageAndFailingAgainEmptiesTheList) {
    FakeNoteCore core;
    ProviderContainer container;
    testing_support::useCore(container, core);
    testing_support::setCoreBootstrap(
        container, CoreLibraryBootstrapState::failed(
                       QStringLiteral("/documents"),
                       std::make_exception_ptr(StateError(QStringLiteral("boom"))), StackTrace()));
    auto& notes = container.read(noteListProvider);
    auto& bootstrap = container.read(coreLibraryBootstrapProvider);
    container.read(filterStateProvider).setSpaceFilter(QStringLiteral("s1"));

    core.pages = {notePage(0, 2)};
    EXPECT_TRUE(runTask(bootstrap.retryInitLibrary()));
    EXPECT_EQ(core.calls, (QStringList{R"(initLibrary("/documents"))",
                                       R"(noteList("s1", null, null, null, null))"}));
    EXPECT_EQ(notes.state().items.size(), 2);

    core.failCallsStartingWith(QStringLiteral("initLibrary"), QStringLiteral("locked"));
    EXPECT_FALSE(runTask(bootstrap.retryInitLibrary()));
    EXPECT_TRUE(notes.state().items.isEmpty());
    EXPECT_TRUE(notes.state().isLoadCompleted);
}

// ---- patching from the editor -----------------------------------------------------------------

TEST_F(NoteListTest, EditorPatchFollowsTheView) {
    enum Outcome { unchanged, inserted, updated, removed };
    struct Case {
        const char* name;
        FilterState view;
        bool rowExists;
        std::optional<QString> searchQuery;
        std::optional<QString> spaceId;
        QStringList tags;
        Outcome outcome;
    };
    const auto s1 = QStringLiteral("s1");
    const auto s2 = QStringLiteral("s2");
    const QStringList workTag{QStringLiteral("work")};
    const Case cases[] = {
        {"all: new note inserted", {}, false, {}, s1, {}, inserted},
        {"all: saved note updated", {}, true, {}, s2, {}, updated},
        {"all during a search: new note left out",
         {},
         false,
         QStringLiteral("q"),
         s1,
         {},
         unchanged},
        {"all during a search: listed note updated",
         {},
         true,
         QStringLiteral("q"),
         s1,
         {},
         updated},
        {"inbox: note without a space inserted",
         {QString(), {}},
         false,
         {},
         std::nullopt,
         {},
         inserted},
        {"inbox: INBOX space inserted",
         {QString(), {}},
         false,
         {},
         QStringLiteral("INBOX"),
         {},
         inserted},
        {"inbox: note moved to a space removed", {QString(), {}}, true, {}, s1, {}, removed},
        {"trash: never inserted",
         {QStringLiteral("trash"), {}},
         false,
         {},
         std::nullopt,
         {},
         unchanged},
        {"trash: listed row removed", {QStringLiteral("trash"), {}}, true, {}, s1, {}, removed},
        {"space: same space updated", {s1, {}}, true, {}, s1, {}, updated},
        {"space: other space removed", {s1, {}}, true, {}, s2, {}, removed},
        {"space: other space not inserted", {s1, {}}, false, {}, s2, {}, unchanged},
        {"tag: still tagged updated", {s1, QStringLiteral("work")}, true, {}, s1, workTag, updated},
        {"tag: tag removed, row removed", {s1, QStringLiteral("work")}, true, {}, s1, {}, removed},
        {"tag: tagged new note inserted",
         {{}, QStringLiteral("work")},
         false,
         {},
         s1,
         workTag,
         inserted},
        {"tag: a note under a tag below inserted",
         {{}, QStringLiteral("work")},
         false,
         {},
         s1,
         {QStringLiteral("work/plans/")},
         inserted},
        {"tag: a tag sharing the first letters is not below",
         {{}, QStringLiteral("work")},
         false,
         {},
         s1,
         {QStringLiteral("workshop")},
         unchanged},
        {"tag: moved to a tag sharing the first letters, row removed",
         {s1, QStringLiteral("work/")},
         true,
         {},
         s1,
         {QStringLiteral("workshop/")},
         removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container = makeContainer(core);
        filter().setFilter(c.view.spaceId);
        filter().setTagFilter(c.view.tagFullPath);
        NoteItem existing = noteRow("x");
        existing.pinned = 3;
        existing.altSummary = QStringLiteral("alt");
        existing.spaceId = c.view.spaceId;
        existing.tags = c.view.tagFullPath ? QStringList{*c.view.tagFullPath} : QStringList{};
        QList<NoteItem> rows{noteRow("a"), noteRow("b")};
        if (c.rowExists)
            rows.insert(1, existing);
        loadRows(rows, c.searchQuery);

        notes().patchOrUpsertFromEditor({.createdAt = QStringLiteral("2024-05-01"),
                                         .noteId = QStringLiteral("x"),
                                         .spaceId = c.spaceId,
                                         .spaceName = QStringLiteral("Space"),
                                         .summary = QStringLiteral("new summary"),
                                         .tags = c.tags,
                                         .title = QStringLiteral("new title"),
                                         .updatedAt = QStringLiteral("2024-05-02")});
        const auto& items = state().items;
        switch (c.outcome) {
        case unchanged:
            EXPECT_EQ(items, rows);
            break;
        case removed:
            EXPECT_EQ(ids(items), (QStringList{"a", "b"}));
            break;
        case inserted: {
            ASSERT_EQ(ids(items), (QStringList{"x", "a", "b"}));
            NoteItem expected;
            expected.id = QStringLiteral("x");
            expected.title = QStringLiteral("new title");
            expected.summary = QStringLiteral("new summary");
            expected.createdAt = QStringLiteral("2024-05-01");
            expected.updatedAt = QStringLiteral("2024-05-02");
            expected.spaceId = c.spaceId;
            expected.spaceName = QStringLiteral("Space");
            expected.tags = c.tags;
            EXPECT_EQ(items[0], expected);
            break;
        }
        case updated: {
            ASSERT_EQ(ids(items), (QStringList{"a", "x", "b"}));
            NoteItem expected = existing;
            expected.title = QStringLiteral("new title");
            expected.summary = QStringLiteral("new summary");
            if (c.searchQuery) {
                // The search's marked-up snippet gives way to the plain summary.
                expected.summary.clear();
                expected.altSummary = QStringLiteral("new summary");
            }
            expected.updatedAt = QStringLiteral("2024-05-02");
            expected.spaceId = c.spaceId;
            expected.spaceName = QStringLiteral("Space");
            expected.tags = c.tags;
            EXPECT_EQ(items[1], expected); // created time and pin kept
            break;
        }
        }
    }
}

TEST_F(NoteListTest, PatchDuringAPageRequestIsKeptWhenThePageArrives) {
    loadRows(notePage(0, 50).items);
    core.holdReplies = true;
    core.pages = {notePage(49, 50), notePage(50, 50)};
    auto next = notes().loadNotes(FilterState{});
    notes().patchOrUpsertFromEditor(
        {.noteId = QStringLiteral("fresh"), .title = QStringLiteral("t")});
    // The page may have been read before or after the note moved up: it is asked for again
    // from the moved offset.
    core.release();
    ASSERT_EQ(core.callsTo(QStringLiteral("noteList")).size(), 2);
    EXPECT_TRUE(core.calls.last().contains(QStringLiteral("\"51\""))) << core.calls.last().toStdString();
    core.release();
    ASSERT_EQ(state().items.size(), 101);
    EXPECT_EQ(state().items.first().id, QStringLiteral("fresh"));
    EXPECT_EQ(state().items.last().id, QStringLiteral("n99"));
}

// ---- delete, restore, pin ---------------------------------------------------------------------

TEST_F(NoteListTest, DeleteCallsTheCoreThenDropsRowsAndForgetsRecentNotes) {
    struct Case {
        bool permanent;
        QString expectedCall;
    };
    const Case cases[] = {{false, R"(noteDelete(["a", "c"]))"},
                          {true, R"(noteDeletePermanent(["a", "c"]))"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedCall.toStdString());
        container = makeContainer(core);
        loadRows({noteRow("a"), noteRow("b"), noteRow("c")});
        auto& recentNotes = container->read(recentOpenedNotesProvider);
        runTask(recentNotes.recordOpened(QStringLiteral("a"), QStringLiteral("A")));
        runTask(recentNotes.recordOpened(QStringLiteral("b"), QStringLiteral("B")));

        runTask(notes().deleteNotes({"a", "c"}, c.permanent));
        EXPECT_EQ(core.calls.value(0), c.expectedCall);
        // The tag tree is read again: the notes left the view's tags.
        EXPECT_TRUE(core.calls.value(1).startsWith(QStringLiteral("tagListWithNoteCount(")));
        EXPECT_EQ(ids(state().items), QStringList{"b"});
        ASSERT_EQ(recent().size(), 1);
        EXPECT_EQ(recent()[0].noteId, QStringLiteral("b"));
    }
}

TEST_F(NoteListTest, ADeletedNoteStaysOutOfRecentNotesAndTheNextStartUntilRestored) {
    const LastEditorSessionManager& session = container->read(lastEditorSessionProvider);
    const auto resumed = [&] {
        const std::optional<LastEditorSession> stored = runTask(session.load());
        return stored ? stored->noteId.value_or(QString()) : QString();
    };
    auto& recentNotes = container->read(recentOpenedNotesProvider);
    loadRows({noteRow("a"), noteRow("b")});
    runTask(recentNotes.recordOpened(QStringLiteral("a"), QStringLiteral("A")));
    runTask(recentNotes.recordOpened(QStringLiteral("b"), QStringLiteral("B")));
    runTask(session.setLastEditor(QStringLiteral("a")));

    runTask(notes().deleteNotes({"a"}, false));
    EXPECT_EQ(resumed(), QString());
    // What the editor writes as it leaves the deleted note comes after the delete.
    runTask(recentNotes.updateEditorState(QStringLiteral("a"), QStringLiteral("A"),
                                          EditorUiState{2, 0.0, 5, std::nullopt}));
    runTask(session.setLastEditor(QStringLiteral("a")));
    ASSERT_EQ(recent().size(), 1);
    EXPECT_EQ(recent()[0].noteId, QStringLiteral("b"));
    const QList<RecentOpenedNote> stored = runTask(recentNotes.repository().load());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].noteId, QStringLiteral("b"));
    EXPECT_EQ(resumed(), QString());
    // Another note is still resumed.
    runTask(session.setLastEditor(QStringLiteral("b")));
    EXPECT_EQ(resumed(), QStringLiteral("b"));

    runTask(notes().restoreNotes({"a"}));
    runTask(session.setLastEditor(QStringLiteral("a")));
    EXPECT_EQ(resumed(), QStringLiteral("a"));
    EXPECT_EQ(recent().value(0).noteId, QStringLiteral("a"));
    runTask(session.clear());
}

TEST_F(NoteListTest, FailedDeleteLogsRethrowsAndChangesNothing) {
    LogCapture log;
    loadRows({noteRow("a"), noteRow("b")});
    runTask(container->read(recentOpenedNotesProvider).recordOpened("a", "A"));
    core.failCallsStartingWith(QStringLiteral("noteDelete"), QStringLiteral("read-only"));
    EXPECT_THROW(runTask(notes().deleteNotes({"a"}, false)), CoreCallError);
    EXPECT_EQ(ids(state().items), (QStringList{"a", "b"}));
    EXPECT_EQ(recent().size(), 1);
    EXPECT_TRUE(log.has(LogLevel::Error,
                        QStringLiteral("deleting notes failed: noteIds=[a], permanent=false")));
}

TEST_F(NoteListTest, EmptyIdListsMakeNoCalls) {
    runTask(notes().deleteNotes({}, true));
    runTask(notes().restoreNotes({}));
    runTask(notes().setPinnedForNotes({}, true));
    EXPECT_TRUE(core.calls.isEmpty());
}

TEST_F(NoteListTest, RestoreInTheTrashDropsRowsAndRecordsThemAsOpened) {
    filter().setFilter(QStringLiteral("trash"));
    NoteItem a = noteRow("a", QStringLiteral("Alpha"));
    a.deletedAt = QStringLiteral("2024-03-01");
    loadRows({a, noteRow("b")});

    runTask(notes().restoreNotes({"a", "gone"}));
    EXPECT_EQ(core.calls.value(0), QStringLiteral(R"(noteRestoreDelete(["a", "gone"]))"));
    EXPECT_TRUE(core.calls.value(1).startsWith(QStringLiteral("tagListWithNoteCount(")));
    EXPECT_EQ(ids(state().items), QStringList{"b"});
    ASSERT_EQ(recent().size(), 2);
    EXPECT_EQ(recent()[0].noteId, QStringLiteral("gone")); // newest first
    EXPECT_EQ(recent()[0].titleSnapshot, QString());
    EXPECT_EQ(recent()[1].titleSnapshot, QStringLiteral("Alpha"));
}

TEST_F(NoteListTest, RestoreOutsideTheTrashClearsTheDeletionTime) {
    NoteItem a = noteRow("a");
    a.deletedAt = QStringLiteral("2024-03-01");
    loadRows({a, noteRow("b")});
    runTask(notes().restoreNotes({" a "}));
    ASSERT_EQ(state().items.size(), 2);
    EXPECT_FALSE(state().items[0].deletedAt);
}

TEST_F(NoteListTest, FailedRestoreLeavesRowsAndRecentNotes) {
    filter().setFilter(QStringLiteral("trash"));
    loadRows({noteRow("a")});
    core.failCallsStartingWith(QStringLiteral("noteRestoreDelete"), QStringLiteral("nope"));
    EXPECT_THROW(runTask(notes().restoreNotes({"a"})), CoreCallError);
    EXPECT_EQ(ids(state().items), QStringList{"a"});
    EXPECT_TRUE(recent().isEmpty());
}

TEST_F(NoteListTest, PinLoopFailingHalfWayStopsWithoutRefreshing) {
    LogCapture log;
    loadRows({noteRow("a"), noteRow("b"), noteRow("c")});
    core.failCallsStartingWith(QStringLiteral("noteMaskAsPinned(\"b\""), QStringLiteral("no"));
    EXPECT_THROW(runTask(notes().setPinnedForNotes({"a", "b", "c"}, true)), CoreCallError);
    EXPECT_EQ(core.calls,
              (QStringList{R"(noteMaskAsPinned("a", true))", R"(noteMaskAsPinned("b", true))"}));
    EXPECT_EQ(state().items.size(), 3);
    EXPECT_TRUE(log.has(
        LogLevel::Error,
        QStringLiteral("pinning/unpinning notes failed: noteIds=[a, b, c], isPinned=true")));
}

// ---- the small holders ------------------------------------------------------------------------

TEST(NoteListHolders, SelectionAndModeAndOpenedNote) {
    ProviderContainer container;
    auto& selected = container.read(selectedNoteIdsProvider);
    selected.add("a");
    selected.add("b");
    selected.add("a");
    EXPECT_EQ(selected.state(), (QStringList{"a", "b"}));
    selected.toggle("a");
    selected.toggle("c");
    EXPECT_EQ(selected.state(), (QStringList{"b", "c"}));
    selected.remove("b");
    EXPECT_EQ(selected.state(), QStringList{"c"});
    selected.clear();
    EXPECT_TRUE(selected.state().isEmpty());

    auto& mode = container.read(noteSelectionModeProvider);
    EXPECT_FALSE(mode.state());
    mode.enable();
    EXPECT_TRUE(mode.state());
    mode.disable();
    EXPECT_FALSE(mode.state());

    auto& opened = container.read(openedNoteIdProvider);
    EXPECT_FALSE(opened.state());
    opened.setState(QStringLiteral("n1"));
    EXPECT_EQ(opened.state(), QStringLiteral("n1"));
}

} // namespace

// ---- through the real bridge and core ---------------------------------------------------------

namespace {

class NoteListRealCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString documents = testing_support::startRealCore();
        container = makeContainer(core);
        testing_support::setCoreBootstrap(*container, CoreLibraryBootstrapState::ready(documents));
    }
    void TearDown() override { container.reset(); }

    NoteListNotifier& notes() { return container->read(noteListProvider); }
    const NoteListState& state() { return notes().state(); }
    FilterStateNotifier& filter() { return container->read(filterStateProvider); }

    QString create(const QString& content, std::optional<QString> spaceId = {},
                   QStringList tags = {}) {
        return runTask(core.noteCreate(QString(), content, spaceId, tags, QStringLiteral("{}"),
                                       QStringLiteral("test-device")))
            .id;
    }
    QStringList shownIds() {
        runTask(notes().refresh(filter().state(), state().searchQuery));
        EXPECT_FALSE(state().loadError) << state().loadErrorText().toStdString();
        QStringList out = ids(state().items);
        out.sort();
        return out;
    }
    QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }

    CoreLibApi& core = testing_support::realCore();
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(NoteListRealCoreTest, ViewsSearchTrashRestorePinAndPermanentDelete) {
    const QString work = runTask(core.spaceCreate(QStringLiteral("Work"))).id;
    const QString alpha = create(QStringLiteral("# Alpha plan\n\nin the inbox"));
    const QString beta =
        create(QStringLiteral("# Beta\n\nwork item"), work, {QStringLiteral("work/plan")});
    const QString gamma = create(QStringLiteral("# Gamma plan\n\nanother"), work);

    EXPECT_EQ(shownIds(), sorted({alpha, beta, gamma}));
    filter().setFilter(QString());
    EXPECT_EQ(shownIds(), QStringList{alpha});
    filter().setSpaceFilter(work);
    EXPECT_EQ(shownIds(), sorted({beta, gamma}));
    filter().setTagFilter(QStringLiteral("work/plan"));
    EXPECT_EQ(shownIds(), QStringList{beta});

    filter().resetToAll();
    runTask(notes().refresh(FilterState{}, QStringLiteral("plan")));
    EXPECT_EQ(sorted(ids(state().items)), sorted({alpha, gamma}));
    EXPECT_TRUE(std::any_of(state().items.begin(), state().items.end(), [](const NoteItem& row) {
        return row.summary.contains(QStringLiteral("<b>")) ||
               row.title.contains(QStringLiteral("plan"), Qt::CaseInsensitive);
    }));
    runTask(notes().refresh(FilterState{}));
    EXPECT_FALSE(state().searchQuery);

    runTask(notes().deleteNotes({alpha}, false));
    EXPECT_EQ(ids(state().items).contains(alpha), false);
    EXPECT_EQ(shownIds(), sorted({beta, gamma}));
    filter().setFilter(QStringLiteral("trash"));
    EXPECT_EQ(shownIds(), QStringList{alpha});
    ASSERT_EQ(state().items.size(), 1);
    EXPECT_TRUE(state().items[0].deletedAt.has_value());

    runTask(notes().restoreNotes({alpha}));
    EXPECT_TRUE(state().items.isEmpty());
    EXPECT_EQ(shownIds(), QStringList{});

    filter().resetToAll();
    runTask(notes().refresh(FilterState{}));
    runTask(notes().setPinnedForNotes({beta}, true));
    ASSERT_EQ(state().items.size(), 3);
    EXPECT_EQ(state().items[0].id, beta);
    EXPECT_GE(state().items[0].pinned, 1);

    runTask(notes().deleteNotes({gamma}, true));
    EXPECT_EQ(shownIds(), sorted({alpha, beta}));
    filter().setFilter(QStringLiteral("trash"));
    EXPECT_EQ(shownIds(), QStringList{});
}

TEST_F(NoteListRealCoreTest, TheTagTreeFollowsNotesIntoTheTrashAndBack) {
    const QString note = create(QStringLiteral("# Tagged\n\nbody"), {}, {QStringLiteral("solo")});
    TagTreeController& tree = container->read(tagTreeStateProvider);
    const auto roots = [&] {
        QStringList out;
        for (const TagNodeData& node : tree.state().getRootNodes())
            out.append(node.fullPath);
        return out;
    };
    filter().setFilter(QStringLiteral("trash"));
    runTask(tree.reloadRoot());
    ASSERT_EQ(roots(), QStringList{});

    runTask(notes().deleteNotes({note}, false));
    EXPECT_TRUE(testing_support::waitUntil([&] { return roots() == QStringList{"solo"}; }));
    runTask(notes().refresh(filter().state()));
    // The only trashed note with the tag goes back: the trash's tags no longer list it.
    runTask(notes().restoreNotes({note}));
    EXPECT_TRUE(testing_support::waitUntil([&] { return roots().isEmpty(); }));
}

// A note deleted or restored from the editor moves into the view on show, which never had its
// row: the view shows it at once, and the sidebar's counts follow the list.
TEST_F(NoteListRealCoreTest, ANoteMovedIntoTheViewOnShowAppearsAndTheCountsFollow) {
    const QString work = runTask(core.spaceCreate(QStringLiteral("Work"))).id;
    const QString moving = create(QStringLiteral("# Moving\n\nbody"), work);
    const QString staying = create(QStringLiteral("# Staying\n\nbody"), work);
    SpaceListNotifier& spaces = container->read(spaceListNotifierProvider);
    // All notes and the space's own count.
    const auto counts = [&] {
        const auto& value = spaces.state().value();
        if (!spaces.state().hasValue() || !value || value->spaces.isEmpty())
            return std::pair<int, int>{-1, -1};
        return std::pair<int, int>{int(value->totalCount), int(value->spaces[0].count)};
    };
    ASSERT_TRUE(testing_support::waitUntil([&] { return counts() == std::pair{2, 2}; }));

    struct Case {
        const char* name;
        bool trashView;
        bool restore;
        QStringList shown;
        std::pair<int, int> counts;
    };
    const Case cases[] = {
        {"deleted while the trash is on show", true, false, {moving}, {1, 1}},
        {"restored while all notes are on show", false, true, sorted({moving, staying}), {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.trashView)
            filter().setFilter(QStringLiteral("trash"));
        else
            filter().resetToAll();
        runTask(notes().refresh(filter().state()));
        ASSERT_FALSE(ids(state().items).contains(moving));
        if (c.restore)
            runTask(notes().restoreNotes({moving}));
        else
            runTask(notes().deleteNotes({moving}, false));
        EXPECT_EQ(sorted(ids(state().items)), c.shown);
        EXPECT_TRUE(testing_support::waitUntil([&] { return counts() == c.counts; }));
    }
}

TEST_F(NoteListRealCoreTest, PagesPastTheOffsetCapWithoutGapsOrRepeats) {
    QStringList created;
    for (int i = 0; i < 1060; ++i)
        created.append(create(QStringLiteral("# Note %1\n\nbody").arg(i)));

    runTask(notes().refresh(FilterState{}));
    int pages = 1;
    while (!state().isLoadCompleted && pages < 100) {
        runTask(notes().loadNotes(FilterState{}));
        ++pages;
    }
    ASSERT_FALSE(state().loadError) << state().loadErrorText().toStdString();
    EXPECT_EQ(state().items.size(), 1060);
    EXPECT_EQ(sorted(ids(state().items)), sorted(created));
    EXPECT_EQ(pages, 23); // 21 full pages of 50, one of 10, then the empty one
}

} // namespace
