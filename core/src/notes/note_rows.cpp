#include "notes/note_rows.h"

#include "store/sqlite_connection.h"

namespace corelib {

void bindAll(Statement& stmt, const std::vector<StatementArg>& args) {
    int index = 1;
    for (const auto& arg : args) {
        if (std::holds_alternative<int64_t>(arg))
            stmt.bind(index++, std::get<int64_t>(arg));
        else
            stmt.bind(index++, std::string_view(std::get<std::string>(arg)));
    }
}

std::string viewCondition(const NotesView& view, std::vector<StatementArg>& args,
                          const std::string& alias) {
    std::string sql = alias + (view.trash() ? ".deleted_ms IS NOT NULL" : ".deleted_ms IS NULL");
    if (view.kind == NotesView::Kind::inbox) {
        sql += " AND " + alias + ".space_id IS NULL";
    } else if (view.kind == NotesView::Kind::space) {
        sql += " AND " + alias + ".space_id = ?";
        args.emplace_back(view.spaceId);
    }
    return sql;
}

std::string carriesTag(int64_t tagId, const std::string& seq, std::vector<StatementArg>& args) {
    // The tags below "a" are those from "a/" up to "a0" ('0' follows '/'): a range of the path
    // index, and "ab" is not among them.
    args.emplace_back(tagId);
    return "EXISTS(SELECT 1 FROM note_tags x WHERE x.note_seq = " + seq +
           " AND x.tag_id IN (SELECT d.id FROM tags p JOIN tags d ON d.id = p.id OR "
           "(d.full_path >= p.full_path || '/' AND d.full_path < p.full_path || '0') "
           "WHERE p.id = ?))";
}

bool tagHasChildren(SqliteConnection& c, int64_t tagId) {
    auto stmt = c.prepare("SELECT EXISTS(SELECT 1 FROM tags WHERE parent_id = ?1)");
    stmt.bind(1, tagId);
    return stmt.step() && stmt.int64(0) != 0;
}

NoteItem readNoteItem(const Statement& row, int first,
                      const std::map<std::string, std::string>& spaceNames) {
    NoteItem item;
    item.id = row.text(first);
    item.title = row.text(first + 1);
    item.summary = row.text(first + 2);
    item.createdAt = row.text(first + 3);
    item.updatedAt = row.text(first + 4);
    item.deletedAt = row.optText(first + 5);
    item.spaceId = row.optText(first + 6);
    if (item.spaceId) {
        const auto it = spaceNames.find(*item.spaceId);
        if (it != spaceNames.end())
            item.spaceName = it->second;
    }
    item.pinned = int16_t(row.int64(first + 7) > 0 ? 1 : 0);
    return item;
}

} // namespace corelib
