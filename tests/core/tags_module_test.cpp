/*
 * Checks the tag listings that come with note counts, both the tree read one level at a time and
 * the flat list read page by page. Tests first create notes with slash-separated tag paths,
 * sometimes move a note to the trash, and then compare what the tag calls return. The tree is
 * walked by passing the id found on one level as the parent of the next. A missing count is turned
 * into -1, so it can't pass for a real number.
 */
#include "library_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using corelib::CallError;
using ::testing::ElementsAre;
using namespace library_fixture;

namespace {

class TagsModuleTest : public LibraryTest {};

TEST_F(TagsModuleTest, TagTreeWithCountsPerViewAndTrash) {
    const auto work = spaces->spaceCreate("Work").id;
    create("1", work, {"a/b/c", "z"});
    create("2", work, {"a/b"});
    create("3", std::nullopt, {"a/x"});
    // Trashing note 4 takes its tags out of the normal view, so "trash/only" may show up only
    // where the deleted flag is set.
    notes->noteDelete({create("4", work, {"trash/only"})});

    // Renders one level as text, such as "a 3 +" for path, note count and a mark for having
    // children, so order and content are compared together.
    auto level = [&](std::optional<std::string> parent, std::optional<std::string> space,
                     bool deleted) {
        std::vector<std::string> rows;
        for (const auto& item : tags->tagListWithNoteCount(parent, space, deleted).items)
            rows.push_back(item.fullPath + " " + std::to_string(item.noteCount.value_or(-1)) +
                           (item.hasChildren ? " +" : ""));
        return rows;
    };
    // Gives an empty string when the path isn't on that level.
    auto idOf = [&](const std::string& path, std::optional<std::string> parent) {
        for (const auto& item : tags->tagListWithNoteCount(parent, std::nullopt, false).items)
            if (item.fullPath == path)
                return item.id;
        return std::string();
    };
    // A tag counts the notes carrying it or a tag below it.
    EXPECT_THAT(level(std::nullopt, std::nullopt, false), ElementsAre("a 3 +", "z 1"));
    const auto aId = idOf("a", std::nullopt);
    // An empty id must stop the test here, because an empty parent stands for the root level, as
    // the trash check below shows.
    ASSERT_FALSE(aId.empty());
    // Notes 1 and 2 make up the 2 of "a/b", and note 3 is the 1 of "a/x".
    EXPECT_THAT(level(aId, std::nullopt, false), ElementsAre("a/b 2 +", "a/x 1"));
    EXPECT_THAT(level(aId, work, false), ElementsAre("a/b 2 +"));
    // Note 3 was created without a space and is found under "inbox".
    EXPECT_THAT(level(aId, std::string("inbox"), false), ElementsAre("a/x 1"));
    EXPECT_THAT(level(std::string(""), std::string("trash"), true), ElementsAre("trash 1 +"));
    EXPECT_THAT(level(std::nullopt, work, true), ElementsAre("trash 1 +"));
    // A parent that doesn't exist gives an empty level, not an error, whether or not it looks like
    // a number.
    EXPECT_TRUE(level(std::string("999999"), std::nullopt, false).empty());
    EXPECT_TRUE(level(std::string("not a tag"), std::nullopt, false).empty());
}

// A tag's count takes in the notes of the tags below it, each note once; "ab" is not below "a".
TEST_F(TagsModuleTest, ATagCountsTheNotesOfTheTagsBelowItEachOnce) {
    create("own", std::nullopt, {"a"});
    create("both", std::nullopt, {"a/b", "a/c/d"});
    create("deep", std::nullopt, {"a/c/d"});
    create("beside", std::nullopt, {"ab"});
    const auto trashed = create("trashed", std::nullopt, {"a/b"});
    notes->noteDelete({trashed});

    const auto countsOf = [&](const std::optional<std::string>& space, bool inTrash) {
        std::map<std::string, int64_t> counts;
        for (const auto& item : tags->tagFlatListWithNoteCount(space, inTrash, 1).items)
            counts[item.fullPath] = item.noteCount.value_or(-1);
        return counts;
    };
    // "a" is 3 from own, both and deep: the note both sits in two branches but adds one. "a/c" is
    // 2 although no note carries it directly.
    EXPECT_EQ(countsOf(std::nullopt, false),
              (std::map<std::string, int64_t>{
                  {"a", 3}, {"a/b", 1}, {"a/c", 2}, {"a/c/d", 2}, {"ab", 1}}));
    EXPECT_EQ(countsOf(std::string("trash"), true),
              (std::map<std::string, int64_t>{{"a", 1}, {"a/b", 1}}));
}

TEST_F(TagsModuleTest, FlatTagListPagesFromOne) {
    std::vector<std::string> paths;
    // Zero padding makes text order equal creation order, so the list can be compared with paths
    // as it stands.
    for (int k = 0; k < 230; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "t%03d", k);
        paths.push_back(name);
    }
    create("many", std::nullopt, paths);
    std::vector<std::string> seen;
    uint32_t page = 1;
    for (;;) {
        const auto out = tags->tagFlatListWithNoteCount(std::nullopt, false, page);
        EXPECT_EQ(out.page, page);
        EXPECT_EQ(out.total, 230u);
        for (const auto& item : out.items) {
            seen.push_back(item.fullPath);
            EXPECT_EQ(item.name, item.fullPath);
            EXPECT_EQ(item.parentId, "");
            EXPECT_EQ(item.noteCount, 1);
        }
        if (!out.hasMore)
            break;
        ++page;
    }
    EXPECT_EQ(page, 3u);
    EXPECT_EQ(seen, paths);
    create("child", std::nullopt, {"t000/kid"});
    const auto first = tags->tagFlatListWithNoteCount(std::nullopt, false, 1).items;
    ASSERT_GE(first.size(), 2u);
    // The new child comes right after its parent, ahead of "t001".
    EXPECT_EQ(first[1].fullPath, "t000/kid");
    EXPECT_EQ(first[1].name, "kid");
    EXPECT_EQ(first[1].parentId, first[0].id);
    EXPECT_TRUE(first[0].hasChildren);
    EXPECT_TRUE(tags->tagFlatListWithNoteCount(std::nullopt, true, 1).items.empty());
}

} // namespace
