#include "notes/search_store.h"

#include "notes/note_rows.h"
#include "notes/search_ranking.h"
#include "store/sqlite_connection.h"

namespace corelib {

namespace {

std::vector<int64_t> firstColumn(Statement& stmt) {
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

} // namespace

std::vector<int64_t> SearchStore::keysInView(const NotesView& view) {
    std::vector<StatementArg> args;
    std::string sql;
    if (!view.tagIds.empty()) {
        sql = "SELECT n.search_key FROM note_tags t JOIN notes n ON n.seq = t.note_seq "
              "WHERE t.tag_id = ?";
        for (size_t k = 0; k < view.tagIds.size(); ++k) {
            if (k > 0)
                sql += " AND EXISTS(SELECT 1 FROM note_tags x WHERE x.note_seq = t.note_seq "
                       "AND x.tag_id = ?)";
            args.emplace_back(view.tagIds[k]);
        }
        sql += " AND " + viewCondition(view, args, "t");
    } else {
        sql = "SELECT n.search_key FROM notes n WHERE " + viewCondition(view, args, "n");
    }
    auto stmt = m_c.prepare(sql);
    bindAll(stmt, args);
    return firstColumn(stmt);
}

std::vector<int64_t> SearchStore::trashedKeys() {
    auto stmt = m_c.prepare("SELECT search_key FROM notes WHERE deleted_ms IS NOT NULL");
    return firstColumn(stmt);
}

std::optional<int64_t> SearchStore::keyOf(const std::string& noteId) {
    auto stmt = m_c.prepare("SELECT search_key FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

void SearchStore::forEachMatchNewestFirst(
    const std::string& expression, const std::function<bool(int64_t, int64_t)>& each) {
    auto matches = m_c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                               "(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1 "
                               "ORDER BY rowid DESC");
    matches.bind(1, std::string_view(expression));
    while (matches.step())
        if (!each(matches.int64(0), matches.int64(1)))
            return;
}

void SearchStore::forEachTitleMatch(const std::string& expression,
                                    const std::function<void(int64_t, int64_t)>& each) {
    auto matches = m_c.prepare(std::string("SELECT rowid, ") + SearchRanking::kHitsFunctionName +
                               "(notes_title_fts) FROM notes_title_fts "
                               "WHERE notes_title_fts MATCH ?1");
    matches.bind(1, std::string_view(expression));
    while (matches.step())
        each(matches.int64(0), matches.int64(1));
}

std::optional<FoundNote>
SearchStore::foundNote(int64_t key, const std::map<std::string, std::string>& spaceNames) {
    auto row = m_c.prepare(
        "SELECT n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "n.pinned, n.seq, b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
        "WHERE n.search_key = ?1");
    row.bind(1, key);
    if (!row.step())
        return std::nullopt;
    return FoundNote{readNoteItem(row, 0, spaceNames), row.int64(8), row.text(9)};
}

void SearchStore::index(int64_t key, std::string_view title, std::string_view content) {
    m_c.prepare("INSERT INTO notes_fts(rowid, title, content) VALUES(?1, ?2, ?3)")
        .bind(1, key)
        .bind(2, title)
        .bind(3, content)
        .run();
    m_c.prepare("INSERT INTO notes_title_fts(rowid, title) VALUES(?1, ?2)")
        .bind(1, key)
        .bind(2, title)
        .run();
}

void SearchStore::unindex(int64_t key, std::string_view title, std::string_view content) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rowid, title, content) "
                "VALUES('delete', ?1, ?2, ?3)")
        .bind(1, key)
        .bind(2, title)
        .bind(3, content)
        .run();
    m_c.prepare("INSERT INTO notes_title_fts(notes_title_fts, rowid, title) "
                "VALUES('delete', ?1, ?2)")
        .bind(1, key)
        .bind(2, title)
        .run();
}

void SearchStore::clear() {
    m_c.exec("INSERT INTO notes_fts(notes_fts) VALUES('delete-all');"
             "INSERT INTO notes_title_fts(notes_title_fts) VALUES('delete-all');");
}

int64_t SearchStore::countNotesThrough(int64_t seq) {
    auto indexed = m_c.prepare("SELECT COUNT(*) FROM notes WHERE seq <= ?1");
    indexed.bind(1, seq);
    return indexed.step() ? indexed.int64(0) : 0;
}

int SearchStore::indexNotesAfter(int64_t after, int limit, int64_t& through) {
    auto chunk = m_c.prepare("SELECT n.seq, n.search_key, n.title, b.content FROM notes n "
                             "JOIN note_bodies b ON b.note_seq = n.seq WHERE n.seq > ?1 "
                             "ORDER BY n.seq LIMIT ?2");
    chunk.bind(1, after).bind(2, int64_t(limit));
    int rows = 0;
    while (chunk.step()) {
        through = chunk.int64(0);
        index(chunk.int64(1), chunk.text(2), chunk.text(3));
        ++rows;
    }
    return rows;
}

} // namespace corelib
