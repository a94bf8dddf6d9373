#pragma once

#include "core_api/notes.h"
#include "notes/notes_view.h"

#include <optional>
#include <string>
#include <vector>

namespace corelib {

class Library;
class SqliteConnection;

// A page of a view's notes: pinned first, then newest save (the trash: newest deletion). The
// cursor is an offset (decimal) or the identifier of the last note of the previous page.
NoteListOut listNotes(Library& library, NotesView view, const std::vector<std::string>& tagPaths,
                      const std::optional<std::string>& cursor);
// Live notes per space, with the inbox under "inbox" and every space present.
NoteCount countNotes(SqliteConnection& c);
// Reads the first page of all notes and the counts once, leaving a read connection with their
// statements and pages in the pool for the application's first list.
void warmFirstListPage(Library& library);

} // namespace corelib
