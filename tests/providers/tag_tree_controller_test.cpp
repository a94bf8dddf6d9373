#include "providers/tag_tree_controller.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "providers/filter_state_notifier.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Answers each directory's root level with one tag named after the directory, after the delay
// set for that directory.
class SlowTagCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<TagListWithNoteCountOut> tagListWithNoteCount(const std::optional<QString>& parentId,
                                                              const std::optional<QString>& spaceId,
                                                              bool) override {
        const QString directory = spaceId.value_or(QStringLiteral("all"));
        ++calls;
        co_await delay(delays.value(directory, 0));
        if (failing)
            throw std::runtime_error("core down");
        TagListWithNoteCountOut out;
        const QString path = parentId ? *parentId + QStringLiteral("/child") : directory;
        out.items.append({path, path, !parentId, 1});
        co_return out;
    }

    QHash<QString, int> delays;
    int calls = 0;
    bool failing = false;
};

QStringList rootPaths(const TagTreeState& state) {
    QStringList out;
    for (const TagNodeData& node : state.getRootNodes())
        out.append(node.fullPath);
    return out;
}

class TagTreeControllerTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::useCore(container, core); }
    TagTreeController& tree() { return container.read(tagTreeStateProvider); }
    FilterStateNotifier& filter() { return container.read(filterStateProvider); }

    SlowTagCore core;
    ProviderContainer container;
};

TEST_F(TagTreeControllerTest, AnOlderRootLoadAnsweringLastNeverReplacesTheNewDirectory) {
    core.delays.insert(QStringLiteral("all"), 150);
    fireAndForget(tree().loadRootTags(), QStringLiteral("first load"));
    filter().setFilter(QStringLiteral("trash")); // forgets the tree and loads the trash's
    ASSERT_TRUE(waitUntil([&] { return rootPaths(tree().state()) == QStringList{"trash"}; }));
    // Let the slow answer for All Notes arrive.
    runTask(delay(250));
    EXPECT_EQ(rootPaths(tree().state()), QStringList{"trash"});
    EXPECT_FALSE(tree().state().isLoading);
}

TEST_F(TagTreeControllerTest, RefreshDuringARootLoadIsDroppedAndAFailureClearsLoading) {
    core.delays.insert(QStringLiteral("all"), 50);
    fireAndForget(tree().loadRootTags(), QStringLiteral("first load"));
    ASSERT_TRUE(tree().state().isLoading);
    runTask(tree().refresh());
    EXPECT_EQ(core.calls, 1);
    ASSERT_TRUE(waitUntil([&] { return !tree().state().isLoading; }));
    EXPECT_EQ(rootPaths(tree().state()), QStringList{"all"});

    core.failing = true;
    EXPECT_THROW(runTask(tree().refresh()), std::runtime_error);
    EXPECT_FALSE(tree().state().isLoading);
    EXPECT_THROW(runTask(tree().reloadRoot()), std::runtime_error);
    EXPECT_FALSE(tree().state().isLoading);
    EXPECT_TRUE(tree().state().getRootNodes().isEmpty());
}

TEST_F(TagTreeControllerTest, ChangingOnlyTheTagMovesTheMarksWithoutLoading) {
    runTask(tree().loadRootTags());
    runTask(tree().loadChildren(QStringLiteral("all")));
    const int calls = core.calls;
    filter().setTagFilter(QStringLiteral("all/child"));
    EXPECT_EQ(core.calls, calls);
    EXPECT_TRUE(tree().state().getRootNodes().first().isAncestorOfSelected);
    EXPECT_TRUE(tree().state().getChildren(QStringLiteral("all")).first().isSelected);
    // "al" is no ancestor of "all/child": paths are compared segment by segment.
    TagNodeData al;
    al.fullPath = QStringLiteral("al");
    EXPECT_FALSE(al.marked(QStringLiteral("all/child")).isAncestorOfSelected);
}

} // namespace
