#include "providers/space_list_notifier.h"

#include "core_bridge/core_errors.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/fake_note_core.h"
#include "providers/note_list_notifier.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

using testing_support::FakeNoteCore;
using testing_support::notePage;
using testing_support::runTask;

namespace {

SpaceListOut spacesNamed(const QStringList& ids) {
    SpaceListOut out;
    for (const QString& id : ids)
        out.items.append({id, QStringLiteral("Space ") + id});
    return out;
}

QStringList idsOf(const AsyncValue<SpaceListWithCountOut>& value) {
    QStringList out;
    if (const auto* data = value.value()) {
        for (const auto& entry : data->spaces)
            out.append(entry.space.id);
    }
    return out;
}

TEST(SpaceListCounts, SpacesInboxAndTotalFromTheCountMap) {
    struct Case {
        const char* name;
        QList<std::pair<QString, qint64>> counts;
        QList<qint64> expectedSpaceCounts; // for s1, s2
        qint64 inbox;
        qint64 total;
    };
    const Case cases[] = {
        {"unknown spaces are not added", {{"Inbox", 3}, {"s1", 5}, {"s9", 7}}, {5, 0}, 3, 8},
        {"empty key is the inbox", {{"", 4}, {"s2", 1}}, {0, 1}, 4, 5},
        // The core's order decides, not the keys' sort order ("" sorts first).
        {"the first inbox key in the core's order wins", {{"inbox", 6}, {"s1", 1}, {"", 4}}, {1, 0}, 6, 7},
        {"an empty key sent first wins", {{"", 4}, {"INBOX", 6}}, {0, 0}, 4, 4},
        {"no inbox entry", {{"s1", 2}}, {2, 0}, 0, 2},
        {"nothing at all", {}, {0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteCount counts;
        for (const auto& [key, value] : c.counts)
            counts.counts.insert(key, value);
        const auto out = spaceListWithCounts(spacesNamed({"s1", "s2"}), counts);
        ASSERT_EQ(out.spaces.size(), 2);
        EXPECT_EQ(out.spaces[0].space.id, QStringLiteral("s1"));
        EXPECT_EQ(out.spaces[0].count, c.expectedSpaceCounts[0]);
        EXPECT_EQ(out.spaces[1].count, c.expectedSpaceCounts[1]);
        EXPECT_EQ(out.inboxCount, c.inbox);
        EXPECT_EQ(out.totalCount, c.total);
    }
}

// A container over `core` whose core started as `bootstrap` says.
std::unique_ptr<ProviderContainer>
containerOver(CoreLibApi& core,
              CoreLibraryBootstrapState bootstrap =
                  CoreLibraryBootstrapState::ready(QStringLiteral("/documents"))) {
    auto container = std::make_unique<ProviderContainer>();
    testing_support::useCore(*container, core);
    testing_support::setCoreBootstrap(*container, std::move(bootstrap));
    return container;
}

class SpaceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        core.spaces = spacesNamed({"a", "b", "c"});
        core.counts.counts = {{QStringLiteral("a"), 1}, {QStringLiteral("inbox"), 2}};
    }
    void TearDown() override {
        core.releaseAll();
        container.reset();
    }

    SpaceListNotifier& spaces() { return container->read(spaceListNotifierProvider); }
    const AsyncValue<SpaceListWithCountOut>& state() { return spaces().state(); }

    FakeNoteCore core;
    std::unique_ptr<ProviderContainer> container = containerOver(core);
};

TEST_F(SpaceListTest, FirstReadLoadsSpacesAndCountsTogether) {
    core.holdReplies = true;
    EXPECT_TRUE(state().isLoading());
    EXPECT_EQ(core.calls, (QStringList{"spaceList()", "noteCount()"}));
    core.releaseAll();
    ASSERT_TRUE(state().hasValue());
    EXPECT_EQ(idsOf(state()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(state().value()->inboxCount, 2);
    EXPECT_EQ(state().value()->totalCount, 3);
}

TEST_F(SpaceListTest, LoadFailureBecomesTheErrorState) {
    core.failCallsStartingWith(QStringLiteral("noteCount"), QStringLiteral("counts broken"));
    ASSERT_TRUE(state().hasError());
    EXPECT_TRUE(state().stackTrace().has_value());
    EXPECT_THROW(std::rethrow_exception(state().error()), CoreCallError);
}

TEST_F(SpaceListTest, MovingTheThirdSpaceToTheTopShowsAtOnceThenTheCoreOrder) {
    spaces();
    core.calls.clear();
    core.holdReplies = true;
    auto move = spaces().updateOrder(QStringLiteral("c"), std::nullopt, QStringLiteral("a"));
    EXPECT_EQ(idsOf(state()), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(core.calls, QStringList{R"(spaceUpdateOrder("c", null, "a"))"});

    core.spaces = spacesNamed({"c", "b", "a"}); // what the core settled on
    core.release();                             // the order call answers
    core.releaseAll();                          // the background reload
    EXPECT_EQ(idsOf(state()), (QStringList{"c", "b", "a"}));
}

TEST_F(SpaceListTest, OptimisticMovePlacesTheSpaceByItsNeighbours) {
    struct Case {
        const char* name;
        QString spaceId;
        std::optional<QString> prevId;
        std::optional<QString> nextId;
        QStringList expected;
    };
    const Case cases[] = {
        {"after prev", "a", QStringLiteral("b"), std::nullopt, {"b", "a", "c"}},
        {"prev wins over next", "a", QStringLiteral("c"), QStringLiteral("b"), {"b", "c", "a"}},
        {"before next", "c", std::nullopt, QStringLiteral("b"), {"a", "c", "b"}},
        {"unknown prev goes to the top", "c", QStringLiteral("zz"), std::nullopt, {"c", "a", "b"}},
        {"unknown next goes to the top", "b", std::nullopt, QStringLiteral("zz"), {"b", "a", "c"}},
        {"no neighbours goes to the top", "b", std::nullopt, std::nullopt, {"b", "a", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.holdReplies = false;
        container = containerOver(core);
        spaces();
        core.holdReplies = true;
        auto move = spaces().updateOrder(c.spaceId, c.prevId, c.nextId);
        EXPECT_EQ(idsOf(state()), c.expected);
        core.holdReplies = false;
        core.releaseAll();
    }
}

TEST_F(SpaceListTest, FailedOrderCallPutsTheOldOrderBackAndRethrows) {
    spaces();
    core.failCallsStartingWith(QStringLiteral("spaceUpdateOrder"), QStringLiteral("locked"));
    EXPECT_THROW(
        runTask(spaces().updateOrder(QStringLiteral("c"), std::nullopt, QStringLiteral("a"))),
        CoreCallError);
    EXPECT_EQ(idsOf(state()), (QStringList{"a", "b", "c"}));
}

TEST_F(SpaceListTest, MovingAnUnknownSpaceOnlyRefreshes) {
    spaces();
    core.calls.clear();
    runTask(spaces().updateOrder(QStringLiteral("zz"), QStringLiteral("a"), std::nullopt));
    EXPECT_EQ(core.calls, (QStringList{"spaceList()", "noteCount()"}));
}

TEST_F(SpaceListTest, ManagementCallsThenRefreshThroughLoading) {
    spaces();
    std::vector<bool> sawLoading;
    container->listen(spaceListNotifierProvider, nullptr, [&](const auto&, const auto& next) {
        sawLoading.push_back(next.isLoading());
    });

    runTask(spaces().createSpace(QStringLiteral("Work")));
    runTask(spaces().updateSpace(QStringLiteral("a"), QStringLiteral("Home")));
    runTask(spaces().deleteSpace(QStringLiteral("b")));
    EXPECT_EQ(core.callsTo(QStringLiteral("space")),
              (QStringList{"spaceList()", R"(spaceCreate("Work"))", "spaceList()",
                           R"(spaceUpdate("a", "Home"))", "spaceList()", R"(spaceDelete("b"))",
                           "spaceList()"}));
    EXPECT_EQ(sawLoading, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(idsOf(state()), (QStringList{"a", "c", "s4"}));
    EXPECT_EQ(state().value()->spaces[0].space.name, QStringLiteral("Home"));
}

TEST_F(SpaceListTest, FailedManagementCallReachesTheCallerWithoutARefresh) {
    spaces();
    core.calls.clear();
    core.failCallsStartingWith(QStringLiteral("spaceDelete"), QStringLiteral("in use"));
    EXPECT_THROW(runTask(spaces().deleteSpace(QStringLiteral("a"))), CoreCallError);
    EXPECT_EQ(core.calls, QStringList{R"(spaceDelete("a"))"});
    EXPECT_TRUE(state().hasValue());
}

TEST_F(SpaceListTest, SettledNoteListReloadsCountsWithoutFlashingToLoading) {
    spaces();
    std::vector<bool> sawLoading;
    container->listen(spaceListNotifierProvider, nullptr, [&](const auto&, const auto& next) {
        sawLoading.push_back(next.isLoading());
    });
    core.counts.counts[QStringLiteral("a")] = 9;
    core.pages = {notePage(0, 1)};
    runTask(container->read(noteListProvider).refresh(FilterState{}));
    // The first load, then the note list passed through loading to loaded (not loading); its
    // reset was equal to the empty list it replaced, so nobody heard of it.
    EXPECT_EQ(core.callsTo(QStringLiteral("noteCount")).size(), 2);
    EXPECT_TRUE(std::none_of(sawLoading.begin(), sawLoading.end(), [](bool b) { return b; }));
    EXPECT_EQ(state().value()->spaces[0].count, 9);
}

TEST_F(SpaceListTest, AnOlderLoadAnsweringLastNeverReplacesANewerOne) {
    spaces();
    ASSERT_TRUE(state().hasValue());
    core.holdReplies = true;
    auto older = spaces().refresh();
    core.counts.counts[QStringLiteral("a")] = 9;
    auto newer = spaces().refresh();
    ASSERT_EQ(core.heldCount(), 4);
    // The newer load's two calls answer first, then the older load's.
    core.release(2);
    core.release(2);
    core.releaseAll();
    testing_support::waitUntil([] { return false; }, 50);
    ASSERT_TRUE(state().hasValue());
    EXPECT_EQ(state().value()->spaces[0].count, 9);
}

TEST_F(SpaceListTest, TheReloadAfterAMoveAnsweringLateNeverReplacesANewerRefresh) {
    spaces();
    core.holdReplies = true;
    auto move = spaces().updateOrder(QStringLiteral("c"), std::nullopt, QStringLiteral("a"));
    ASSERT_EQ(core.heldCount(), 1);
    core.release(); // the order call: the background reload starts with the old names
    ASSERT_EQ(core.heldCount(), 2);
    core.spaces = spacesNamed({"c", "a", "b"});
    core.spaces.items[0].name = QStringLiteral("Renamed");
    auto newer = spaces().refresh();
    ASSERT_EQ(core.heldCount(), 4);
    core.release(2);
    core.release(2); // the refresh answers first
    ASSERT_TRUE(state().hasValue());
    EXPECT_EQ(state().value()->spaces[0].space.name, QStringLiteral("Renamed"));
    core.releaseAll(); // then the reload started before it
    EXPECT_EQ(state().value()->spaces[0].space.name, QStringLiteral("Renamed"));
}

TEST_F(SpaceListTest, ALoadStartedBeforeAMoveNeverPutsTheOldOrderBack) {
    spaces();
    core.holdReplies = true;
    core.pages = {notePage(0, 1)};
    auto list = container->read(noteListProvider).refresh(FilterState{});
    ASSERT_EQ(core.heldCount(), 1);
    core.release(); // the note list settles: an unforced space load starts
    ASSERT_EQ(core.callsTo(QStringLiteral("spaceList")).size(), 2);
    const qsizetype loadCalls = core.heldCount();
    ASSERT_EQ(loadCalls, 2);

    auto move = spaces().updateOrder(QStringLiteral("c"), std::nullopt, QStringLiteral("a"));
    EXPECT_EQ(idsOf(state()), (QStringList{"c", "a", "b"}));
    core.release(0);
    core.release(0); // the load's answer, made before the move
    EXPECT_EQ(idsOf(state()), (QStringList{"c", "a", "b"}));
    core.spaces = spacesNamed({"c", "a", "b"});
    core.releaseAll();
    EXPECT_EQ(idsOf(state()), (QStringList{"c", "a", "b"}));
}

TEST_F(SpaceListTest, AFailedMoveNeverPutsBackAnOrderOlderThanANewerLoad) {
    spaces();
    core.holdReplies = true;
    auto move = spaces().updateOrder(QStringLiteral("c"), std::nullopt, QStringLiteral("a"));
    core.failCallsStartingWith(QStringLiteral("spaceUpdateOrder"), QStringLiteral("locked"));
    core.spaces = spacesNamed({"a", "b", "c", "d"}); // someone added a space meanwhile
    auto newer = spaces().refresh();
    ASSERT_EQ(core.heldCount(), 3);
    core.release(1);
    core.release(1);
    EXPECT_EQ(idsOf(state()), (QStringList{"a", "b", "c", "d"}));
    core.release(0); // the order call fails after the refresh showed the core's list
    EXPECT_EQ(idsOf(state()), (QStringList{"a", "b", "c", "d"}));
}

TEST_F(SpaceListTest, AChangeNeverOvertakesTheOneBeforeIt) {
    spaces();
    core.calls.clear();
    core.holdReplies = true;
    auto move = spaces().updateOrder(QStringLiteral("a"), QStringLiteral("c"), std::nullopt);
    auto remove = spaces().deleteSpace(QStringLiteral("c"));
    auto rename = spaces().updateSpace(QStringLiteral("b"), QStringLiteral("B"));
    QApplication::processEvents();
    // Only the move is on its way; the others wait for it, then for each other.
    EXPECT_EQ(core.callsTo(QStringLiteral("space")), QStringList{R"(spaceUpdateOrder("a", "c", null))"});
    core.release();
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return core.callsTo(QStringLiteral("spaceDelete")).size() == 1;
    }));
    EXPECT_TRUE(core.callsTo(QStringLiteral("spaceUpdate(")).isEmpty());
    core.holdReplies = false;
    core.releaseAll();
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return core.callsTo(QStringLiteral("spaceUpdate(")).size() == 1; }));
    // A failed change lets the next one through all the same.
    core.failCallsStartingWith(QStringLiteral("spaceDelete"), QStringLiteral("gone"));
    auto failing = spaces().deleteSpace(QStringLiteral("zz"));
    runTask(spaces().createSpace(QStringLiteral("after")));
    EXPECT_EQ(core.callsTo(QStringLiteral("spaceCreate")).size(), 1);
}

TEST(SpaceListBootstrap, FailedCoreGivesAnEmptyListAndARetryLoadsIt) {
    FakeNoteCore core;
    core.spaces = spacesNamed({"a"});
    const auto owned = containerOver(
        core, CoreLibraryBootstrapState::failed(
                  QStringLiteral("/documents"),
                  std::make_exception_ptr(StateError(QStringLiteral("boom"))), StackTrace()));
    ProviderContainer& container = *owned;
    auto& spaces = container.read(spaceListNotifierProvider);
    ASSERT_TRUE(spaces.state().hasValue());
    EXPECT_EQ(*spaces.state().value(), SpaceListWithCountOut{});
    EXPECT_TRUE(core.calls.isEmpty());

    std::vector<bool> sawLoading;
    container.listen(spaceListNotifierProvider, nullptr, [&](const auto&, const auto& next) {
        sawLoading.push_back(next.isLoading());
    });
    EXPECT_TRUE(runTask(container.read(coreLibraryBootstrapProvider).retryInitLibrary()));
    ASSERT_FALSE(sawLoading.empty());
    EXPECT_TRUE(sawLoading.front()); // a forced load
    EXPECT_EQ(idsOf(spaces.state()), QStringList{"a"});
}

// ---- through the real bridge and core ---------------------------------------------------------

class SpaceListRealCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        container = containerOver(core, CoreLibraryBootstrapState::ready(documents));
    }
    void TearDown() override { container.reset(); }

    SpaceListNotifier& spaces() { return container->read(spaceListNotifierProvider); }
    QStringList names() {
        QStringList out;
        if (const auto* data = spaces().state().value()) {
            for (const auto& entry : data->spaces)
                out.append(entry.space.name);
        }
        return out;
    }
    QString idNamed(const QString& name) {
        for (const auto& entry : spaces().state().value()->spaces) {
            if (entry.space.name == name)
                return entry.space.id;
        }
        return QString();
    }

    CoreLibApi& core = testing_support::realCore();
    QString documents;
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(SpaceListRealCoreTest, CreateRenameReorderDeleteAndCount) {
    runTask(spaces().refresh());
    for (const char* name : {"A", "B", "C"})
        runTask(spaces().createSpace(QString::fromUtf8(name)));
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));

    const QString a = idNamed(QStringLiteral("A"));
    const QString c = idNamed(QStringLiteral("C"));
    runTask(core.noteCreate(QString(), QStringLiteral("# in A"), a, {}, QStringLiteral("{}"),
                            QStringLiteral("test-device")));
    runTask(core.noteCreate(QString(), QStringLiteral("# in the inbox"), std::nullopt, {},
                            QStringLiteral("{}"), QStringLiteral("test-device")));

    runTask(spaces().updateOrder(c, std::nullopt, a));
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"})); // at once
    EXPECT_TRUE(testing_support::waitUntil([&] {
        const auto* data = spaces().state().value();
        return data && data->totalCount == 2;
    })); // the background reload brought the counts
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"}));
    const auto* data = spaces().state().value();
    EXPECT_EQ(data->inboxCount, 1);
    EXPECT_EQ(data->spaces[1].count, 1);

    runTask(spaces().updateSpace(a, QStringLiteral("Alpha")));
    runTask(spaces().deleteSpace(idNamed(QStringLiteral("B"))));
    EXPECT_EQ(names(), (QStringList{"C", "Alpha"}));

    // A fresh holder reads the same order back from the store.
    container = containerOver(core, CoreLibraryBootstrapState::ready(documents));
    EXPECT_TRUE(testing_support::waitUntil([&] { return spaces().state().hasValue(); }));
    EXPECT_EQ(names(), (QStringList{"C", "Alpha"}));
}

} // namespace
