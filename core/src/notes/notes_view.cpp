/*
 * Turns a request's space identifier and tag paths into the view that NotesStore lists by, and
 * names the view's entry in the space counts.
 */
#include "notes/notes_view.h"

#include "store/record_values.h"
#include "tags/tags_store.h"

namespace corelib {

NotesView viewOf(const std::optional<std::string>& spaceId) {
    if (!spaceId || equalsIgnoringCase(*spaceId, "all"))
        return {NotesView::Kind::all, {}, {}};
    if (spaceId->empty() || equalsIgnoringCase(*spaceId, "inbox"))
        return {NotesView::Kind::inbox, {}, {}};
    if (equalsIgnoringCase(*spaceId, "trash"))
        return {NotesView::Kind::trash, {}, {}};
    return {NotesView::Kind::space, *spaceId, {}};
}

std::optional<std::string> countKey(const NotesView& view) {
    if (view.kind == NotesView::Kind::inbox)
        return std::string();
    if (view.kind == NotesView::Kind::space)
        return view.spaceId;
    // The trash has no key either, as the counts cover live notes only.
    return std::nullopt;
}

// Stops at the first unknown path with earlier ids already added, so the result must be checked
// before the view is used.
bool resolveTags(TagsStore& tags, const std::vector<std::string>& tagPaths, NotesView& view) {
    for (const auto& path : tagPaths) {
        const auto id = tags.idOf(path);
        if (!id)
            return false;
        view.tagIds.push_back(*id);
    }
    return true;
}

} // namespace corelib
