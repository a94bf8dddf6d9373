#pragma once

#include "core_api/notes.h"
#include "notes/notes_view.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace corelib {

class SqliteConnection;
class Statement;

// Statement arguments collected while a query is put together.
using StatementArg = std::variant<int64_t, std::string>;
void bindAll(Statement& stmt, const std::vector<StatementArg>& args);

// The condition on the space and trash columns of table `alias` (notes, or the tag links that
// carry the same columns); appends its arguments.
std::string viewCondition(const NotesView& view, std::vector<StatementArg>& args,
                          const std::string& alias);

// The condition that the note whose seq is the column `seq` carries the tag `tagId` or a tag
// below it; appends its arguments.
std::string carriesTag(int64_t tagId, const std::string& seq, std::vector<StatementArg>& args);
// Whether tags lie below the tag `tagId`.
bool tagHasChildren(SqliteConnection& c, int64_t tagId);

// The list fields of a note row, read from consecutive columns starting at `first`: id, title,
// summary, created, updated, deleted, space id, pin mark. Tags are the caller's.
NoteItem readNoteItem(const Statement& row, int first,
                      const std::map<std::string, std::string>& spaceNames);

} // namespace corelib
