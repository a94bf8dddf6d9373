#include "models/filter_state.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(FilterState, EqualityComparesTheStoredTextsExactly) {
    struct Case {
        const char* name;
        FilterState left, right;
        bool equal;
    };
    const auto text = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
    const Case cases[] = {
        {"defaults", {}, {}, true},
        {"absent and all both show All Notes but differ", {}, {text("all"), {}}, false},
        {"empty and inbox differ", {text(""), {}}, {text("inbox"), {}}, false},
        {"case matters for the stored text", {text("Trash"), {}}, {text("trash"), {}}, false},
        {"absent tag and empty tag differ", {text("s1"), {}}, {text("s1"), text("")}, false},
        {"same space and tag", {text("s1"), text("a/")}, {text("s1"), text("a/")}, true},
        {"tag with and without slash differ",
         {text("s1"), text("a/")},
         {text("s1"), text("a")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        if (c.equal)
            EXPECT_EQ(qHash(c.left), qHash(c.right));
    }
}

TEST(FilterState, UsableAsAHashKey) {
    QSet<FilterState> set{FilterState{}, FilterState{QStringLiteral("s1"), std::nullopt},
                          FilterState{}};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
