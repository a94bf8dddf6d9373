#include "models/note_list_state.h"

#include "core_bridge/core_errors.h"

#include <gtest/gtest.h>

namespace {

NoteItem row(const QString& id, QStringList tags) {
    NoteItem item;
    item.id = id;
    item.tags = std::move(tags);
    return item;
}

TEST(NoteListState, CopyWithKeepsWhatIsNotGivenAndClearsTheErrorOnlyOnRequest) {
    const auto error = std::make_exception_ptr(CoreCallError(QStringLiteral("x")));
    NoteListState state;
    state.items = {row("a", {})};
    state.cursor = QStringLiteral("50");
    state.searchQuery = QStringLiteral("q");
    state.loadError = error;

    const NoteListState loading = state.copyWith({.isLoading = true});
    EXPECT_TRUE(loading.isLoading);
    EXPECT_EQ(loading.items, state.items);
    EXPECT_EQ(loading.cursor, QStringLiteral("50"));
    EXPECT_EQ(loading.searchQuery, QStringLiteral("q"));
    EXPECT_EQ(loading.loadError, error);
    EXPECT_EQ(loading.loadErrorText(), QStringLiteral("CoreCallError(x)"));

    // Absent means "keep", for the cursor as for everything else.
    EXPECT_EQ(state.copyWith({.cursor = std::nullopt}).cursor, QStringLiteral("50"));

    const NoteListState cleared = state.copyWith({.clearLoadError = true});
    EXPECT_FALSE(cleared.loadError);
    const auto other = std::make_exception_ptr(CoreCallError(QStringLiteral("y")));
    EXPECT_FALSE(state.copyWith({.loadError = other, .clearLoadError = true}).loadError);
    EXPECT_EQ(state.copyWith({.loadError = other}).loadError, other);
}

TEST(NoteListState, RowsAreComparedByValue) {
    // Two pages decoded separately hold different list objects with the same contents.
    NoteListState left;
    left.items = {row("a", {QStringLiteral("t/1"), QStringLiteral("t/2")})};
    NoteListState right;
    right.items = {
        row("a", QStringList{QStringLiteral("t/1")} + QStringList{QStringLiteral("t/2")})};
    EXPECT_EQ(left, right);
    right.items[0].tags.removeLast();
    EXPECT_NE(left, right);
}

} // namespace
