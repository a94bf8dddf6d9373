#include "models/space_id.h"

#include "models/filter_state.h"

#include <gtest/gtest.h>

namespace {

TEST(SpaceId, SystemDirectoriesIgnoreCaseButNotSpaces) {
    struct Case {
        const char* name;
        std::optional<QString> id;
        bool all, inbox, trash;
        FilterType type;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true, false, false, FilterType::all},
        {"ALL", QStringLiteral("ALL"), true, false, false, FilterType::all},
        {"empty is the inbox", QString(), false, true, false, FilterType::inbox},
        {"Inbox", QStringLiteral("Inbox"), false, true, false, FilterType::inbox},
        {"TRASH", QStringLiteral("TRASH"), false, false, true, FilterType::trash},
        {"leading space before all", QStringLiteral(" all"), false, false, false,
         FilterType::space},
        {"blank is not empty", QStringLiteral(" "), false, false, false, FilterType::space},
        {"a user space", QStringLiteral("s1"), false, false, false, FilterType::space},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpaceId::isAll(c.id), c.all);
        EXPECT_EQ(SpaceId::isInbox(c.id), c.inbox);
        EXPECT_EQ(SpaceId::isTrash(c.id), c.trash);
        const FilterState filter{c.id, std::nullopt};
        EXPECT_EQ(filter.type(), c.type);
        EXPECT_EQ(filter.isTrash(), c.trash);
    }
}

} // namespace
