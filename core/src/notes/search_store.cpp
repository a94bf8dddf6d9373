#include "notes/search_store.h"

#include "notes/note_rows.h"
#include "notes/search_ranking.h"
#include "store/sqlite_connection.h"

namespace corelib {

std::vector<int64_t> SearchStore::notesInView(const NotesView& view) {
    std::vector<StatementArg> args;
    std::string sql;
    if (!view.tagIds.empty()) {
        sql = "SELECT t.note_seq FROM note_tags t WHERE t.tag_id = ?";
        for (size_t k = 0; k < view.tagIds.size(); ++k) {
            if (k > 0)
                sql += " AND EXISTS(SELECT 1 FROM note_tags x WHERE x.note_seq = t.note_seq "
                       "AND x.tag_id = ?)";
            args.emplace_back(view.tagIds[k]);
        }
        sql += " AND " + viewCondition(view, args, "t");
    } else {
        sql = "SELECT n.seq FROM notes n WHERE " + viewCondition(view, args, "n");
    }
    auto stmt = m_c.prepare(sql);
    bindAll(stmt, args);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

std::vector<int64_t> SearchStore::trashedNotes() {
    auto stmt = m_c.prepare("SELECT seq FROM notes WHERE deleted_ms IS NOT NULL");
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

void SearchStore::forEachMatch(const std::string& expression, std::optional<int> phrases,
                               const std::function<void(int64_t, int64_t)>& each) {
    auto matches = m_c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                               (phrases ? "(notes_fts, ?2)" : "(notes_fts)") +
                               " FROM notes_fts WHERE notes_fts MATCH ?1");
    matches.bind(1, std::string_view(expression));
    if (phrases)
        matches.bind(2, int64_t(*phrases));
    while (matches.step())
        each(matches.int64(0), matches.int64(1));
}

std::vector<std::pair<int64_t, int64_t>>
SearchStore::matchesOfOnePhrase(const std::string& expression) {
    SearchRanking::Matches matches;
    auto first = m_c.prepare(std::string("SELECT ") + SearchRanking::kRankAllName +
                             "(notes_fts, ?2) FROM notes_fts WHERE notes_fts MATCH ?1 LIMIT 1");
    first.bind(1, std::string_view(expression));
    first.bindPointer(2, &matches, SearchRanking::kMatchesPointerType);
    first.run();
    return matches;
}

std::vector<std::pair<int64_t, int64_t>>
SearchStore::updatedMsOf(const std::vector<int64_t>& seqs) {
    auto stmt = m_c.prepare("SELECT updated_ms FROM notes WHERE seq = ?1");
    std::vector<std::pair<int64_t, int64_t>> out;
    out.reserve(seqs.size());
    for (const int64_t seq : seqs) {
        stmt.bind(1, seq);
        out.emplace_back(stmt.step() ? stmt.int64(0) : 0, seq);
        stmt.reset();
    }
    return out;
}

void SearchStore::forEachByRecency(const std::function<bool(int64_t)>& each) {
    auto walk = m_c.prepare("SELECT seq FROM notes INDEXED BY notes_live_recent "
                            "WHERE deleted_ms IS NULL ORDER BY updated_ms DESC, seq DESC");
    while (walk.step())
        if (!each(walk.int64(0)))
            return;
}

std::optional<std::pair<NoteItem, std::string>>
SearchStore::foundNote(int64_t seq, const std::map<std::string, std::string>& spaceNames) {
    auto row = m_c.prepare(
        "SELECT n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "n.pinned, b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
        "WHERE n.seq = ?1");
    row.bind(1, seq);
    if (!row.step())
        return std::nullopt;
    return std::pair(readNoteItem(row, 0, spaceNames), row.text(8));
}

void SearchStore::index(int64_t seq, std::string_view title, std::string_view content) {
    m_c.prepare("INSERT INTO notes_fts(rowid, title, content) VALUES(?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, title)
        .bind(3, content)
        .run();
}

void SearchStore::unindex(int64_t seq, std::string_view title, std::string_view content) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rowid, title, content) "
                "VALUES('delete', ?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, title)
        .bind(3, content)
        .run();
}

void SearchStore::clear() {
    m_c.exec("INSERT INTO notes_fts(notes_fts) VALUES('delete-all');");
}

int64_t SearchStore::countNotesThrough(int64_t seq) {
    auto indexed = m_c.prepare("SELECT COUNT(*) FROM notes WHERE seq <= ?1");
    indexed.bind(1, seq);
    return indexed.step() ? indexed.int64(0) : 0;
}

int SearchStore::indexNotesAfter(int64_t after, int limit, int64_t& through) {
    auto chunk = m_c.prepare("SELECT n.seq, n.title, b.content FROM notes n JOIN note_bodies b "
                             "ON b.note_seq = n.seq WHERE n.seq > ?1 ORDER BY n.seq LIMIT ?2");
    chunk.bind(1, after).bind(2, int64_t(limit));
    int rows = 0;
    while (chunk.step()) {
        through = chunk.int64(0);
        index(through, chunk.text(1), chunk.text(2));
        ++rows;
    }
    return rows;
}

} // namespace corelib
