#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

class TagsStore;

// Rows per page of the note lists and searches.
inline constexpr int kNotePageSize = 50;

// Which notes a list or a search covers: a space, the inbox, the trash or all live notes, and
// of those the ones carrying every tag in `tagIds`.
struct NotesView {
    enum class Kind { all, inbox, trash, space } kind = Kind::all;
    std::string spaceId;
    std::vector<int64_t> tagIds;

    bool trash() const { return kind == Kind::trash; }
};

// The view of the space identifier the application sends ("all", "inbox", "trash" in any case,
// or a space's identifier); tags are added by the caller.
NotesView viewOf(const std::optional<std::string>& spaceId);
// The key of the note counts for a view ('' for the inbox), or none for all spaces.
std::optional<std::string> countKey(const NotesView& view);
// Adds the stored tags of `tagPaths` to the view; false when one of them does not exist (the
// view is then empty).
bool resolveTags(TagsStore& tags, const std::vector<std::string>& tagPaths, NotesView& view);

} // namespace corelib
