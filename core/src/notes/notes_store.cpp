#include "notes/notes_store.h"

#include "notes/search_extension.h"
#include "notes/search_ranking.h"
#include "store/store.h"
#include "wire.h"

#include <algorithm>
#include <variant>

namespace corelib {

namespace {

// Statement arguments collected while a query is put together.
using Arg = std::variant<int64_t, std::string>;

void bindAll(Statement& stmt, const std::vector<Arg>& args) {
    int index = 1;
    for (const auto& arg : args) {
        if (std::holds_alternative<int64_t>(arg))
            stmt.bind(index++, std::get<int64_t>(arg));
        else
            stmt.bind(index++, std::string_view(std::get<std::string>(arg)));
    }
}

// The condition on the space and trash columns of table `alias`; appends its arguments.
std::string viewCondition(const NotesView& view, std::vector<Arg>& args, const std::string& alias) {
    std::string sql =
        alias + (view.trash() ? ".deleted_ms IS NOT NULL" : ".deleted_ms IS NULL");
    if (view.kind == NotesView::Kind::inbox) {
        sql += " AND " + alias + ".space_id IS NULL";
    } else if (view.kind == NotesView::Kind::space) {
        sql += " AND " + alias + ".space_id = ?";
        args.emplace_back(view.spaceId);
    }
    return sql;
}

// The list fields of a note row, read from consecutive columns starting at `first`: id, title,
// summary, created, updated, deleted, space id, pin mark. Tags are the caller's.
NoteItem readNoteItem(const Statement& row, int first,
                      const std::map<std::string, std::string>& names) {
    NoteItem item;
    item.id = row.text(first);
    item.title = row.text(first + 1);
    item.summary = row.text(first + 2);
    item.createdAt = row.text(first + 3);
    item.updatedAt = row.text(first + 4);
    item.deletedAt = row.optText(first + 5);
    item.spaceId = row.optText(first + 6);
    if (item.spaceId) {
        const auto it = names.find(*item.spaceId);
        if (it != names.end())
            item.spaceName = it->second;
    }
    item.pinned = int16_t(row.int64(first + 7) > 0 ? 1 : 0);
    return item;
}

} // namespace

// Notes.

std::optional<int64_t> NotesQueries::seqOf(const std::string& noteId) {
    auto stmt = m_c.prepare("SELECT seq FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

std::optional<NoteDetail> NotesQueries::noteDetail(const std::string& noteId) {
    auto stmt = m_c.prepare(
        "SELECT n.seq, n.title, b.content, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "s.name, n.history_id, n.branch, b.meta_json FROM notes n "
        "JOIN note_bodies b ON b.note_seq = n.seq LEFT JOIN spaces s ON s.id = n.space_id "
        "WHERE n.id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        return std::nullopt;
    NoteDetail out;
    out.title = stmt.text(1);
    out.content = stmt.text(2);
    out.createdAt = stmt.text(3);
    out.updatedAt = stmt.text(4);
    out.deletedAt = stmt.optText(5);
    out.spaceId = stmt.optText(6);
    out.spaceName = stmt.optText(7);
    out.tags = tagsOfNote(stmt.int64(0));
    out.historyId = stmt.text(8);
    out.branch = stmt.optText(9);
    out.metaJson = stmt.text(10);
    return out;
}

std::optional<StoredNote> NotesQueries::storedNote(const std::string& noteId) {
    auto old = m_c.prepare(
        "SELECT n.seq, n.title, n.history_id, n.parent_history_id, n.branch, n.space_id, "
        "n.updated_at, b.device, b.meta_json, b.content FROM notes n "
        "JOIN note_bodies b ON b.note_seq = n.seq WHERE n.id = ?1");
    old.bind(1, std::string_view(noteId));
    if (!old.step())
        return std::nullopt;
    StoredNote out;
    out.seq = old.int64(0);
    out.title = old.text(1);
    out.historyId = old.text(2);
    out.parentHistoryId = old.optText(3);
    out.branch = old.optText(4);
    out.spaceId = old.optText(5);
    out.updatedAt = old.text(6);
    out.device = old.text(7);
    out.metaJson = old.text(8);
    out.content = old.text(9);
    return out;
}

std::optional<NoteSortKey> NotesQueries::sortKeyOf(const std::string& noteId) {
    auto stmt = m_c.prepare("SELECT pinned, updated_ms, deleted_ms, seq FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        return std::nullopt;
    NoteSortKey key{stmt.int64(0), stmt.int64(1), std::nullopt, stmt.int64(3)};
    if (!stmt.isNull(2))
        key.deletedMs = stmt.int64(2);
    return key;
}

std::vector<ListedNote> NotesQueries::listPage(const NotesView& view,
                                               const std::optional<NoteSortKey>& after,
                                               int64_t offset, int limit) {
    // With a tag, its links lead: they carry the notes' sort columns, so the tag's notes come in
    // list order from an index. Further tags (the application sends one) narrow that down.
    std::vector<Arg> args;
    std::string from = "notes n";
    std::string key = "n";
    std::string seq = "n.seq";
    std::string where;
    for (size_t k = 0; k < view.tagIds.size(); ++k) {
        if (k == 0) {
            from = "note_tags t CROSS JOIN notes n ON n.seq = t.note_seq";
            key = "t";
            seq = "t.note_seq";
            where += "t.tag_id = ? AND ";
        } else {
            where += "EXISTS(SELECT 1 FROM note_tags x WHERE x.note_seq = n.seq AND "
                     "x.tag_id = ?) AND ";
        }
        args.emplace_back(view.tagIds[k]);
    }
    where += viewCondition(view, args, key);
    if (after) {
        if (view.trash()) {
            where += " AND (" + key + ".deleted_ms, " + seq + ") < (?, ?)";
            args.emplace_back(after->deletedMs.value_or(INT64_MIN));
            args.emplace_back(after->seq);
        } else {
            where += " AND (" + key + ".pinned, " + key + ".updated_ms, " + seq + ") < (?, ?, ?)";
            args.emplace_back(after->pinned);
            args.emplace_back(after->updatedMs);
            args.emplace_back(after->seq);
        }
    }
    const std::string order =
        view.trash() ? key + ".deleted_ms DESC, " + seq + " DESC"
                     : key + ".pinned DESC, " + key + ".updated_ms DESC, " + seq + " DESC";
    const std::string sql =
        "SELECT n.seq, n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, "
        "n.space_id, n.pinned, n.updated_ms, n.deleted_ms FROM " +
        from + " WHERE " + where + " ORDER BY " + order + " LIMIT " + std::to_string(limit) +
        " OFFSET ?";
    args.emplace_back(offset);

    auto stmt = m_c.prepare(sql);
    bindAll(stmt, args);
    const auto names = spaceNames();
    std::vector<ListedNote> out;
    while (stmt.step()) {
        ListedNote row{readNoteItem(stmt, 1, names),
                       NoteSortKey{stmt.int64(8), stmt.int64(9), std::nullopt, stmt.int64(0)}};
        if (!stmt.isNull(10))
            row.key.deletedMs = stmt.int64(10);
        out.push_back(std::move(row));
    }
    return out;
}

std::map<std::string, std::string> NotesQueries::spaceNames() {
    auto stmt = m_c.prepare("SELECT id, name FROM spaces");
    std::map<std::string, std::string> out;
    while (stmt.step())
        out.emplace(stmt.text(0), stmt.text(1));
    return out;
}

std::vector<std::string> NotesQueries::tagsOfNote(int64_t seq) {
    auto stmt = m_c.prepare("SELECT t.full_path FROM note_tags nt JOIN tags t ON t.id = nt.tag_id "
                            "WHERE nt.note_seq = ?1 ORDER BY nt.position");
    stmt.bind(1, seq);
    std::vector<std::string> out;
    while (stmt.step())
        out.push_back(stmt.text(0));
    return out;
}

std::vector<std::pair<std::string, int64_t>> NotesQueries::spaceCounts() {
    auto stmt = m_c.prepare("SELECT space_key, n FROM space_counts");
    std::vector<std::pair<std::string, int64_t>> out;
    while (stmt.step())
        out.emplace_back(stmt.text(0), stmt.int64(1));
    return out;
}

int64_t NotesQueries::liveNoteCount() {
    auto live = m_c.prepare("SELECT COALESCE(SUM(n), 0) FROM space_counts");
    return live.step() ? live.int64(0) : 0;
}

int64_t NotesQueries::insertNote(const NewNote& note) {
    m_c.prepare("INSERT INTO notes(id, space_id, pinned, updated_ms, created_at, updated_at, "
                "title, summary, history_id) VALUES(?1, ?2, 0, ?3, ?4, ?4, ?5, ?6, ?7)")
        .bind(1, std::string_view(note.id))
        .bind(2, note.spaceId)
        .bind(3, note.updatedMs)
        .bind(4, std::string_view(note.createdAt))
        .bind(5, std::string_view(note.title))
        .bind(6, std::string_view(note.summary))
        .bind(7, std::string_view(note.historyId))
        .run();
    const int64_t seq = sqlite3_last_insert_rowid(m_c.db());
    m_c.prepare("INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                "VALUES(?1, ?2, ?3, ?4)")
        .bind(1, seq)
        .bind(2, std::string_view(note.device))
        .bind(3, std::string_view(note.metaJson))
        .bind(4, std::string_view(note.content))
        .run();
    return seq;
}

void NotesQueries::updateNote(const NoteChange& change) {
    m_c.prepare("UPDATE notes SET space_id = ?2, updated_ms = ?3, updated_at = ?4, title = ?5, "
                "summary = ?6, history_id = ?7, parent_history_id = ?8, branch = ?9 "
                "WHERE seq = ?1")
        .bind(1, change.seq)
        .bind(2, change.spaceId)
        .bind(3, change.updatedMs)
        .bind(4, std::string_view(change.updatedAt))
        .bind(5, std::string_view(change.title))
        .bind(6, std::string_view(change.summary))
        .bind(7, std::string_view(change.historyId))
        .bind(8, change.parentHistoryId)
        .bind(9, change.branch)
        .run();
    m_c.prepare("UPDATE note_bodies SET device = ?2, meta_json = ?3, content = ?4 "
                "WHERE note_seq = ?1")
        .bind(1, change.seq)
        .bind(2, std::string_view(change.device))
        .bind(3, std::string_view(change.metaJson))
        .bind(4, std::string_view(change.content))
        .run();
}

void NotesQueries::insertVersion(const StoredNote& old, const std::string& tags) {
    m_c.prepare("INSERT INTO note_versions(history_id, note_seq, parent_history_id, branch, "
                "saved_at, device, space_id, tags, title, meta_json, content) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(1, std::string_view(old.historyId))
        .bind(2, old.seq)
        .bind(3, old.parentHistoryId)
        .bind(4, old.branch)
        .bind(5, std::string_view(old.updatedAt))
        .bind(6, std::string_view(old.device))
        .bind(7, old.spaceId)
        .bind(8, std::string_view(tags))
        .bind(9, std::string_view(old.title))
        .bind(10, std::string_view(old.metaJson))
        .bind(11, std::string_view(old.content))
        .run();
}

void NotesQueries::trashNote(int64_t seq, int64_t ms, const std::string& at) {
    m_c.prepare("UPDATE notes SET deleted_ms = ?2, deleted_at = ?3 "
                "WHERE seq = ?1 AND deleted_ms IS NULL")
        .bind(1, seq)
        .bind(2, ms)
        .bind(3, std::string_view(at))
        .run();
}

void NotesQueries::restoreNote(int64_t seq) {
    m_c.prepare("UPDATE notes SET deleted_ms = NULL, deleted_at = NULL WHERE seq = ?1")
        .bind(1, seq)
        .run();
}

void NotesQueries::deleteNote(int64_t seq) {
    const auto tagIds = tagIdsOfNote(seq);
    m_c.prepare("DELETE FROM notes WHERE seq = ?1").bind(1, seq).run();
    for (const auto tagId : tagIds)
        pruneTag(tagId);
}

bool NotesQueries::setPinned(const std::string& noteId, bool pinned) {
    m_c.prepare("UPDATE notes SET pinned = ?2 WHERE id = ?1")
        .bind(1, std::string_view(noteId))
        .bind(2, int64_t(pinned ? 1 : 0))
        .run();
    return sqlite3_changes(m_c.db()) > 0;
}

// Search.

std::vector<int64_t> NotesQueries::notesInView(const NotesView& view) {
    std::vector<Arg> args;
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

std::vector<int64_t> NotesQueries::trashedNotes() {
    auto stmt = m_c.prepare("SELECT seq FROM notes WHERE deleted_ms IS NOT NULL");
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

void NotesQueries::forEachMatch(const std::string& expression, std::optional<int> phrases,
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

std::vector<std::pair<int64_t, int64_t>> NotesQueries::updatedMsOf(const std::vector<int64_t>& seqs) {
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

void NotesQueries::forEachByRecency(const std::function<bool(int64_t)>& each) {
    auto walk = m_c.prepare("SELECT seq FROM notes INDEXED BY notes_live_recent "
                            "WHERE deleted_ms IS NULL ORDER BY updated_ms DESC, seq DESC");
    while (walk.step())
        if (!each(walk.int64(0)))
            return;
}

std::optional<std::pair<NoteItem, std::string>>
NotesQueries::foundNote(int64_t seq, const std::map<std::string, std::string>& names) {
    auto row = m_c.prepare(
        "SELECT n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "n.pinned, b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
        "WHERE n.seq = ?1");
    row.bind(1, seq);
    if (!row.step())
        return std::nullopt;
    return std::pair(readNoteItem(row, 0, names), row.text(8));
}

void NotesQueries::indexNote(int64_t seq, std::string_view title, std::string_view content) {
    m_c.prepare("INSERT INTO notes_fts(rowid, title, content) VALUES(?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, title)
        .bind(3, content)
        .run();
}

void NotesQueries::unindexNote(int64_t seq, std::string_view title, std::string_view content) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rowid, title, content) "
                "VALUES('delete', ?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, title)
        .bind(3, content)
        .run();
}

void NotesQueries::clearIndex() {
    m_c.exec("INSERT INTO notes_fts(notes_fts) VALUES('delete-all');");
}

int64_t NotesQueries::countNotesThrough(int64_t seq) {
    auto indexed = m_c.prepare("SELECT COUNT(*) FROM notes WHERE seq <= ?1");
    indexed.bind(1, seq);
    return indexed.step() ? indexed.int64(0) : 0;
}

int NotesQueries::indexNotesAfter(int64_t after, int limit, int64_t& through) {
    auto chunk = m_c.prepare("SELECT n.seq, n.title, b.content FROM notes n JOIN note_bodies b "
                             "ON b.note_seq = n.seq WHERE n.seq > ?1 ORDER BY n.seq LIMIT ?2");
    chunk.bind(1, after).bind(2, int64_t(limit));
    int rows = 0;
    while (chunk.step()) {
        through = chunk.int64(0);
        indexNote(through, chunk.text(1), chunk.text(2));
        ++rows;
    }
    return rows;
}

std::optional<std::string> NotesQueries::meta(const std::string& key) {
    auto stmt = m_c.prepare("SELECT value FROM core_meta WHERE key = ?1");
    stmt.bind(1, std::string_view(key));
    if (stmt.step())
        return stmt.text(0);
    return std::nullopt;
}

void NotesQueries::setMeta(const std::string& key, const std::string& value) {
    m_c.prepare("INSERT OR REPLACE INTO core_meta(key, value) VALUES(?1, ?2)")
        .bind(1, std::string_view(key))
        .bind(2, std::string_view(value))
        .run();
}

void NotesQueries::deleteMeta(const std::string& key) {
    m_c.prepare("DELETE FROM core_meta WHERE key = ?1").bind(1, std::string_view(key)).run();
}

// Spaces.

std::vector<std::string> NotesQueries::spaceIds() {
    auto stmt = m_c.prepare("SELECT id FROM spaces");
    std::vector<std::string> out;
    while (stmt.step())
        out.push_back(stmt.text(0));
    return out;
}

bool NotesQueries::spaceExists(const std::string& spaceId) {
    auto stmt = m_c.prepare("SELECT 1 FROM spaces WHERE id = ?1");
    stmt.bind(1, std::string_view(spaceId));
    return stmt.step();
}

std::vector<SpaceItem> NotesQueries::spacesInOrder() {
    auto stmt = m_c.prepare("SELECT id, name FROM spaces ORDER BY position, created_at, id");
    std::vector<SpaceItem> out;
    while (stmt.step())
        out.push_back(SpaceItem{stmt.text(0), stmt.text(1)});
    return out;
}

void NotesQueries::insertSpace(const std::string& id, const std::string& name,
                               const std::string& createdAt) {
    m_c.prepare("INSERT INTO spaces(id, name, position, created_at) "
                "VALUES(?1, ?2, (SELECT COALESCE(MAX(position), -1) + 1 FROM spaces), ?3)")
        .bind(1, std::string_view(id))
        .bind(2, std::string_view(name))
        .bind(3, std::string_view(createdAt))
        .run();
}

bool NotesQueries::renameSpace(const std::string& id, const std::string& name) {
    m_c.prepare("UPDATE spaces SET name = ?2 WHERE id = ?1")
        .bind(1, std::string_view(id))
        .bind(2, std::string_view(name))
        .run();
    return sqlite3_changes(m_c.db()) > 0;
}

bool NotesQueries::deleteSpace(const std::string& id) {
    m_c.prepare("DELETE FROM spaces WHERE id = ?1").bind(1, std::string_view(id)).run();
    return sqlite3_changes(m_c.db()) > 0;
}

void NotesQueries::setSpacePosition(const std::string& id, int64_t position) {
    m_c.prepare("UPDATE spaces SET position = ?2 WHERE id = ?1")
        .bind(1, std::string_view(id))
        .bind(2, position)
        .run();
}

// Tags.

std::optional<int64_t> NotesQueries::tagIdOf(const std::string& path) {
    auto stmt = m_c.prepare("SELECT id FROM tags WHERE full_path = ?1");
    stmt.bind(1, std::string_view(path));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

int64_t NotesQueries::ensureTag(const std::string& path) {
    if (auto id = tagIdOf(path))
        return *id;
    const auto slash = path.rfind('/');
    std::optional<int64_t> parent;
    std::string name = path;
    if (slash != std::string::npos) {
        parent = ensureTag(path.substr(0, slash));
        name = path.substr(slash + 1);
    }
    auto stmt = m_c.prepare("INSERT INTO tags(parent_id, name, full_path) VALUES(?1, ?2, ?3)");
    if (parent)
        stmt.bind(1, *parent);
    else
        stmt.bindNull(1);
    stmt.bind(2, std::string_view(name)).bind(3, std::string_view(path)).run();
    return sqlite3_last_insert_rowid(m_c.db());
}

// Drops a tag that no note carries and that has no child tags, then its parents likewise.
void NotesQueries::pruneTag(int64_t tagId) {
    std::optional<int64_t> id = tagId;
    while (id) {
        auto used = m_c.prepare("SELECT EXISTS(SELECT 1 FROM note_tags WHERE tag_id = ?1) OR "
                                "EXISTS(SELECT 1 FROM tags WHERE parent_id = ?1)");
        used.bind(1, *id);
        if (!used.step() || used.int64(0) != 0)
            return;
        auto parent = m_c.prepare("SELECT parent_id FROM tags WHERE id = ?1");
        parent.bind(1, *id);
        std::optional<int64_t> next;
        if (parent.step() && !parent.isNull(0))
            next = parent.int64(0);
        m_c.prepare("DELETE FROM tags WHERE id = ?1").bind(1, *id).run();
        id = next;
    }
}

std::vector<int64_t> NotesQueries::tagIdsOfNote(int64_t seq) {
    auto stmt = m_c.prepare("SELECT tag_id FROM note_tags WHERE note_seq = ?1 ORDER BY position");
    stmt.bind(1, seq);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

void NotesQueries::replaceNoteTags(int64_t seq, const std::vector<std::string>& paths) {
    const auto old = tagIdsOfNote(seq);
    std::vector<int64_t> ids;
    for (const auto& path : paths)
        ids.push_back(ensureTag(path));
    if (ids == old)
        return;
    m_c.prepare("DELETE FROM note_tags WHERE note_seq = ?1").bind(1, seq).run();
    int64_t position = 0;
    for (const auto id : ids)
        m_c.prepare("INSERT INTO note_tags(note_seq, tag_id, position, space_id, pinned, "
                    "updated_ms, deleted_ms) SELECT seq, ?2, ?3, space_id, pinned, updated_ms, "
                    "deleted_ms FROM notes WHERE seq = ?1")
            .bind(1, seq)
            .bind(2, id)
            .bind(3, position++)
            .run();
    for (const auto id : old)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            pruneTag(id);
}

std::vector<StoredTag> NotesQueries::tags() {
    auto all = m_c.prepare("SELECT id, parent_id, name, full_path FROM tags");
    std::vector<StoredTag> out;
    while (all.step()) {
        StoredTag tag;
        tag.id = all.int64(0);
        if (!all.isNull(1))
            tag.parentId = all.int64(1);
        tag.name = all.text(2);
        tag.fullPath = all.text(3);
        out.push_back(std::move(tag));
    }
    return out;
}

std::vector<std::pair<int64_t, int64_t>>
NotesQueries::tagCounts(bool inTrash, const std::optional<std::string>& spaceKey) {
    auto counts = m_c.prepare(spaceKey ? "SELECT tag_id, n FROM tag_counts "
                                         "WHERE in_trash = ?1 AND space_key = ?2 AND n > 0"
                                       : "SELECT tag_id, SUM(n) FROM tag_counts "
                                         "WHERE in_trash = ?1 GROUP BY tag_id");
    counts.bind(1, int64_t(inTrash ? 1 : 0));
    if (spaceKey)
        counts.bind(2, std::string_view(*spaceKey));
    std::vector<std::pair<int64_t, int64_t>> out;
    while (counts.step())
        out.emplace_back(counts.int64(0), counts.int64(1));
    return out;
}

// Connections.

NotesStore::NotesStore(Store& store) : m_store(store) {
    if (!SearchExtension::registerWith(m_store.db()))
        throw CallError("cannot register the search index's tokenizer and ranking with SQLite");
    m_writer = std::make_unique<SqliteConnection>(m_store.db(), false, &m_store.health());
    m_writer->exec("PRAGMA cache_size=-32768;");
    m_readers = std::make_unique<ReaderPool>(m_store.path(), &m_store.health());
}

std::mutex& NotesStore::writeMutex() {
    return m_store.writeMutex();
}

void NotesStore::refuseWhenDamaged() {
    if (m_store.health().damaged())
        throw CallError(damagedStoreMessage(m_store.path(), m_store.health().reason()));
}

} // namespace corelib
