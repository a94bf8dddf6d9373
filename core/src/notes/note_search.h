#pragma once

#include "core_api/notes.h"
#include "notes/notes_view.h"

#include <optional>
#include <string>
#include <vector>

namespace corelib {

class Library;

// A page of the view's notes that match `query`, best first (see SearchRanking), equal matches
// newest save first, each with a snippet of its body around the matched terms. The cursor is an
// offset (decimal) or the identifier of the last note of the previous page.
NoteListOut searchNotes(Library& library, NotesView view, const std::vector<std::string>& tagPaths,
                        const std::optional<std::string>& cursor, const std::string& query);

} // namespace corelib
