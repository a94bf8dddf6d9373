#include "widgets/spaces/selector_tag/tag_selector_model.h"

#include "platform/completer.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using testing_support::waitUntil;
using Kind = TagSelectorVisibleRow::Kind;
using Applied = TagPickerRowAppliedState;

namespace {

TagFlatListItem tag(const QString& id, const QString& parentId, const QString& fullPath,
                    std::optional<qint64> count = std::nullopt) {
    const QStringList parts = fullPath.split(u'/', Qt::SkipEmptyParts);
    return {id, parentId, parts.isEmpty() ? QString() : parts.last(), fullPath, false, count};
}

TagFlatListOut page(quint32 number, QList<TagFlatListItem> items, bool hasMore) {
    TagFlatListOut out;
    out.items = std::move(items);
    out.page = number;
    out.pageSize = 100;
    out.hasMore = hasMore;
    return out;
}

QCoro::Task<TagFlatListOut> awaitPage(Completer<TagFlatListOut> answer) {
    co_return co_await answer.future();
}

QCoro::Task<TagFlatListOut> answerAt(TagFlatListOut out) {
    co_return out;
}

// A core whose pages answer only when the test releases them.
struct GatedCore {
    struct Call {
        std::optional<QString> spaceId;
        bool isDeleted = false;
        quint32 page = 0;
        Completer<TagFlatListOut> answer;
    };
    std::vector<Call> calls;

    TagFlatLoader::PageFetch fetch() {
        return [this](std::optional<QString> spaceId, bool isDeleted, quint32 number) {
            calls.push_back({std::move(spaceId), isDeleted, number, {}});
            return awaitPage(calls.back().answer);
        };
    }
    // Answers the last call and lets the loop take the answer.
    void answer(TagFlatListOut out) {
        calls.back().answer.complete(std::move(out));
        QCoreApplication::processEvents();
    }
    void fail(const char* message) {
        calls.back().answer.fail(std::make_exception_ptr(std::runtime_error(message)));
        QCoreApplication::processEvents();
    }
};

QStringList labels(const QList<TagSelectorVisibleRow>& rows) {
    QStringList out;
    for (const TagSelectorVisibleRow& row : rows) {
        switch (row.kind) {
        case Kind::treeNode:
            out << row.label;
            break;
        case Kind::loading:
            out << QStringLiteral("<loading>");
            break;
        case Kind::loadError:
            out << QStringLiteral("<error>");
            break;
        }
    }
    return out;
}

// work/, work/plan/, work/plan/q1/, work/planning/, home/, a tag with an empty path; children
// arrive before a later root so that order comes from the tree, not from the page.
QList<TagFlatListItem> fixtureTags() {
    return {
        tag("1", "", "work/", 4),
        tag("2", "1", "work/plan/", 2),
        tag("5", "", "home/"),
        tag("3", "2", "work/plan/q1/", 1),
        tag("4", "1", "work/planning/"),
        {"6", "", "Loose", "", false, std::nullopt},
    };
}

} // namespace

TEST(TagSelectorRows, TreeIsDepthFirstAndQueryIsFlatMatchesOnly) {
    const TagSelectorTreeState tree = TagSelectorTreeState::fromItems(fixtureTags());
    struct Case {
        const char* query;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"", {"work", "work/plan", "work/plan/q1", "work/planning", "home", "Loose"}},
        // Only the matches, without their parents; case and surrounding spaces ignored.
        {"  Q1 ", {"work/plan/q1"}},
        {"plan", {"work/plan", "work/plan/q1", "work/planning"}},
        // The name of a tag without a path matches too.
        {"loo", {"Loose"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        const auto rows = TagSelectorVisibleRowsBuilder::build(QString::fromUtf8(c.query), false,
                                                               false, std::nullopt, tree);
        EXPECT_EQ(labels(rows), c.expected) << c.query;
    }
}

TEST(TagSelectorRows, MarksFollowTheAppliedTagComparedWithTrailingSlash) {
    const TagSelectorTreeState tree = TagSelectorTreeState::fromItems(fixtureTags());
    struct Case {
        std::optional<QString> applied;
        QList<Applied> expected; // work, work/plan, work/plan/q1, work/planning, home, Loose
    };
    const std::vector<Case> cases{
        {std::nullopt, {Applied::none, Applied::none, Applied::none, Applied::none, Applied::none,
                        Applied::none}},
        {QString(), {Applied::none, Applied::none, Applied::none, Applied::none, Applied::none,
                     Applied::none}},
        // Two levels deep, given with or without the trailing "/": "work/planning" shares the
        // letters of "work/plan" but is a sibling.
        {QStringLiteral("work/plan/q1"), {Applied::partial, Applied::partial, Applied::full,
                                          Applied::none, Applied::none, Applied::none}},
        {QStringLiteral("work/plan/"), {Applied::partial, Applied::full, Applied::none,
                                        Applied::none, Applied::none, Applied::none}},
        {QStringLiteral("work/plan"), {Applied::partial, Applied::full, Applied::none,
                                       Applied::none, Applied::none, Applied::none}},
    };
    for (const Case& c : cases) {
        const auto rows =
            TagSelectorVisibleRowsBuilder::build(QString(), false, false, c.applied, tree);
        QList<Applied> states;
        for (const auto& row : rows)
            states << row.appliedState;
        EXPECT_EQ(states, c.expected) << c.applied.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(TagSelectorRows, RepeatedIdsAndBrokenParentChainsNeitherDuplicateNorLoop) {
    // "a" is listed twice (the later item wins, the first place stays); "x" and "y" are each
    // other's parent and hang off no root, so they are not in the tree.
    const QList<TagFlatListItem> items{
        tag("a", "", "a/"), tag("b", "", "b/"), tag("a", "", "a2/"),
        tag("x", "y", "x/"), tag("y", "x", "y/"),
    };
    const TagSelectorTreeState tree = TagSelectorTreeState::fromItems(items);
    EXPECT_EQ(tree.orderedIds(), (QStringList{"a", "b", "x", "y"}));
    const auto rows =
        TagSelectorVisibleRowsBuilder::build(QString(), false, false, std::nullopt, tree);
    EXPECT_EQ(labels(rows), (QStringList{"a2", "b"}));
    EXPECT_EQ(tree.findIdByFullPath(QStringLiteral("a2/")), QStringLiteral("a"));
    EXPECT_FALSE(tree.findIdByFullPath(QStringLiteral("a/")));
}

TEST(TagFlatLoader, RowsFollowEveryPageAndTheLoadingRowStaysLast) {
    GatedCore core;
    int changes = 0;
    TagSelectorController controller(core.fetch(), [&] { ++changes; });
    auto running = controller.open(true, std::nullopt, QStringLiteral("space-1"));
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0].page, 1u);
    EXPECT_EQ(core.calls[0].spaceId, QStringLiteral("space-1"));
    EXPECT_TRUE(core.calls[0].isDeleted);
    EXPECT_EQ(labels(controller.visibleRows()), QStringList{"<loading>"});

    core.answer(page(1, {tag("1", "", "a/")}, true));
    EXPECT_EQ(labels(controller.visibleRows()), (QStringList{"a", "<loading>"}));
    ASSERT_EQ(core.calls.size(), 2u);
    EXPECT_EQ(core.calls[1].page, 2u);
    core.answer(page(2, {tag("2", "1", "a/b/")}, true));
    EXPECT_EQ(labels(controller.visibleRows()), (QStringList{"a", "a/b", "<loading>"}));
    core.answer(page(3, {tag("3", "", "c/")}, false));
    EXPECT_EQ(labels(controller.visibleRows()), (QStringList{"a", "a/b", "c"}));
    EXPECT_EQ(core.calls.size(), 3u);
    EXPECT_FALSE(controller.loader().isLoading());
    EXPECT_GE(changes, 5);
}

TEST(TagFlatLoader, AFailedPageKeepsEarlierRowsAndRetryAsksForThatPageAgain) {
    GatedCore core;
    TagSelectorController controller(core.fetch(), [] {});
    auto running = controller.open(false, std::nullopt, std::nullopt);
    core.answer(page(1, {tag("1", "", "a/")}, true));
    core.fail("disk gone");
    EXPECT_EQ(labels(controller.visibleRows()), (QStringList{"a", "<error>"}));
    EXPECT_TRUE(controller.loader().lastError());

    auto retry = controller.retryLoad();
    ASSERT_EQ(core.calls.size(), 3u);
    EXPECT_EQ(core.calls[2].page, 2u);
    EXPECT_EQ(labels(controller.visibleRows()), (QStringList{"a", "<loading>"}));
    core.answer(page(2, {tag("2", "", "b/")}, false));
    EXPECT_EQ(labels(controller.visibleRows()), (QStringList{"a", "b"}));
    EXPECT_FALSE(controller.loader().lastError());
}

TEST(TagFlatLoader, StopsAtThePageBoundWhenTheCoreAlwaysSaysHasMore) {
    // The core answers at once, always the same page number and always "has more".
    int calls = 0;
    TagFlatLoader loader(
        [&calls](std::optional<QString>, bool, quint32 number) {
            ++calls;
            return answerAt(page(1, {tag(QString::number(number), "", "t/")}, true));
        },
        25);
    int updates = 0;
    testing_support::runTask(loader.startLoading(false, [&] { ++updates; }, std::nullopt));
    EXPECT_EQ(calls, 25);
    EXPECT_EQ(loader.items().size(), 25);
    EXPECT_TRUE(loader.stoppedAtBound());
    EXPECT_FALSE(loader.isLoading());
    EXPECT_FALSE(loader.hasMore());
    // A retry does not start the endless loop again.
    testing_support::runTask(loader.retry([] {}));
    EXPECT_EQ(calls, 25);
}

TEST(TagFlatLoader, ClosingStopsTheLoopAfterThePageInFlight) {
    GatedCore core;
    int changes = 0;
    auto controller = std::make_unique<TagSelectorController>(core.fetch(), [&] { ++changes; });
    auto running = controller->open(false, std::nullopt, std::nullopt);
    core.answer(page(1, {tag("1", "", "a/")}, true));
    ASSERT_EQ(core.calls.size(), 2u);
    const int before = changes;
    // The selector closes and goes away while page 2 is asked for.
    controller.reset();
    core.answer(page(2, {tag("2", "", "b/")}, true));
    EXPECT_EQ(core.calls.size(), 2u);
    EXPECT_EQ(changes, before);
}

TEST(TagSelectorFocus, PositionsCountOnlyTagRowsAfterTheDirectoryRows) {
    GatedCore core;
    TagSelectorController controller(core.fetch(), [] {});
    auto running = controller.open(false, QStringLiteral("work/plan/q1"), std::nullopt);
    core.answer(page(1, fixtureTags(), false));
    ASSERT_EQ(controller.selectableCount(), 6);
    ASSERT_NE(controller.selectableRowAt(2), nullptr);
    EXPECT_EQ(controller.selectableRowAt(2)->label, QStringLiteral("work/plan/q1"));
    EXPECT_EQ(controller.selectableRowAt(6), nullptr);
    // Four directory rows before the tags; the applied tag is the third tag row.
    EXPECT_EQ(controller.globalFocusIndexForSelectedTag(4, QStringLiteral("work/plan/q1")), 6);
    EXPECT_FALSE(controller.globalFocusIndexForSelectedTag(4, QString()));
    EXPECT_FALSE(controller.globalFocusIndexForSelectedTag(4, QStringLiteral("missing")));
    EXPECT_FALSE(controller.indexForFocusTagId(std::nullopt));
    // A query that hides the applied tag's row leaves it without a position.
    controller.setFilterQuery(QStringLiteral("home"));
    EXPECT_FALSE(controller.globalFocusIndexForSelectedTag(4, QStringLiteral("work/plan/q1")));
    EXPECT_EQ(controller.selectableCount(), 1);
}
