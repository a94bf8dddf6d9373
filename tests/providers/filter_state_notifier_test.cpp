#include "providers/filter_state_notifier.h"

#include "providers/tag_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FilterStateTest : public ::testing::Test {
protected:
    FilterStateNotifier& filter() { return container.read(filterStateProvider); }
    const FilterState& state() { return filter().state(); }

    ProviderContainer container;
};

TEST_F(FilterStateTest, StartsOnAllNotesWithoutATag) {
    EXPECT_EQ(state(), FilterState{});
    EXPECT_EQ(state().type(), FilterType::all);
}

TEST_F(FilterStateTest, ChoosingTheShownSpaceAgainGoesBackToAllNotes) {
    filter().setTagFilter(QStringLiteral("x"));
    filter().setSpaceFilter(QStringLiteral("s1"));
    EXPECT_EQ(state(), (FilterState{QStringLiteral("s1"), std::nullopt}));
    filter().setTagFilter(QStringLiteral("x"));
    filter().setSpaceFilter(QStringLiteral("s1"));
    EXPECT_EQ(state(), FilterState{});
}

TEST_F(FilterStateTest, InboxStoredAsEmptyThenChosenAsInboxIsANewUnequalValue) {
    filter().setFilter(QString());
    const FilterState before = state();
    std::vector<FilterState> heard;
    container.listen(filterStateProvider, nullptr,
                     [&](const FilterState&, const FilterState& next) { heard.push_back(next); });
    filter().setSpaceFilter(QStringLiteral("inbox"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(state().spaceId, QStringLiteral("inbox"));
    EXPECT_EQ(state().type(), FilterType::inbox);
    EXPECT_NE(state(), before);
}

TEST_F(FilterStateTest, SetFilterKeepsTheTagAndResetDropsIt) {
    filter().setTagFilter(QStringLiteral("x"));
    filter().setFilter(QStringLiteral("trash"));
    EXPECT_EQ(state(), (FilterState{QStringLiteral("trash"), QStringLiteral("x")}));
    EXPECT_TRUE(state().isTrash());
    filter().removeTagFilter();
    EXPECT_EQ(state(), (FilterState{QStringLiteral("trash"), std::nullopt}));
    filter().setTagFilter(QStringLiteral("y"));
    filter().resetToAll();
    EXPECT_EQ(state(), FilterState{});
}

TEST_F(FilterStateTest, ToggleComparesNormalisedPathsAndStoresThemUnchanged) {
    struct Case {
        const char* name;
        std::optional<QString> applied;
        QString toggled;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"same tag with a slash removes it", QStringLiteral("a/b/"), QStringLiteral("a/b"),
         std::nullopt},
        {"same tag without a slash removes it", QStringLiteral("work"), QStringLiteral("work/"),
         std::nullopt},
        {"parent tag is replaced", QStringLiteral("a"), QStringLiteral("a/b"),
         QStringLiteral("a/b")},
        {"nothing applied: stored as given", std::nullopt, QStringLiteral("a/b/"),
         QStringLiteral("a/b/")},
        {"empty path is stored as present but empty", std::nullopt, QString(), QString()},
        {"empty applied is not a match", QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        filter().setSpaceFilter(QStringLiteral("s1"));
        filter().setTagFilter(c.applied);
        filter().toggleTagFilter(c.toggled);
        EXPECT_EQ(state().tagFullPath, c.expected);
        EXPECT_EQ(state().spaceId, QStringLiteral("s1"));
        filter().resetToAll();
    }
    filter().toggleTagFilter(QString());
    EXPECT_EQ(TagUtils::normalizeFullPath(state().tagFullPath), QString());
    EXPECT_EQ(TagUtils::formatTagPath(state().tagFullPath), std::nullopt);
}

} // namespace
