#include "library_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

using corelib::CallError;
using ::testing::ElementsAre;
using namespace library_fixture;

namespace {

class SpacesModuleTest : public LibraryTest {};

TEST_F(SpacesModuleTest, SpacesKeepTheUsersOrder) {
    const auto a = spaces->spaceCreate("  A  ").id;
    const auto b = spaces->spaceCreate("B").id;
    const auto c = spaces->spaceCreate("C").id;
    EXPECT_EQ(spaces->spaceList().items[0].name, "A");

    auto order = [&] {
        std::vector<std::string> ids;
        for (const auto& item : spaces->spaceList().items)
            ids.push_back(item.id);
        return ids;
    };
    struct Move {
        const char* name;
        std::string space;
        std::optional<std::string> prev;
        std::optional<std::string> next;
        std::vector<std::string> expected;
    } moves[] = {
        {"last to the top", c, std::nullopt, a, {c, a, b}},
        {"first to the end", c, b, std::nullopt, {a, b, c}},
        {"after a", c, a, b, {a, c, b}},
        {"neither: to the front", b, std::nullopt, std::nullopt, {b, a, c}},
        {"unknown previous: to the front", c, std::string("s-x"), std::nullopt, {c, b, a}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        spaces->spaceUpdateOrder(m.space, m.prev, m.next);
        EXPECT_EQ(order(), m.expected);
    }

    spaces->spaceUpdate(b, " Bee ");
    EXPECT_EQ(spaces->spaceList().items[1].name, "Bee");
    EXPECT_THROW(spaces->spaceUpdate(b, "  "), CallError);
    EXPECT_THROW(spaces->spaceCreate(""), CallError);
    EXPECT_THROW(spaces->spaceUpdate("s-x", "x"), CallError);
    EXPECT_THROW(spaces->spaceUpdateOrder("s-x", std::nullopt, std::nullopt), CallError);

    // Deleting a space keeps its notes: they move to the inbox.
    const auto note = create("in b", b);
    spaces->spaceDelete(b);
    EXPECT_EQ(order(), (std::vector<std::string>{c, a}));
    EXPECT_FALSE(notes->noteDetailWithDevice(note, true, "d").spaceId.has_value());
    EXPECT_THAT(idsOf(list(std::string("inbox"))), ElementsAre(note));
    EXPECT_THROW(spaces->spaceDelete(b), CallError);
    // A save that still names the deleted space lands in the inbox instead of failing.
    update(note, "saved later", b);
    EXPECT_FALSE(notes->noteDetailWithDevice(note, true, "d").spaceId.has_value());
}

} // namespace
