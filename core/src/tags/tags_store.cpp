#include "tags/tags_store.h"

#include "store/sqlite_connection.h"

#include <algorithm>

namespace corelib {

std::optional<int64_t> TagsStore::idOf(const std::string& path) {
    auto stmt = m_c.prepare("SELECT id FROM tags WHERE full_path = ?1");
    stmt.bind(1, std::string_view(path));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

std::vector<std::string> TagsStore::pathsOfNote(int64_t seq) {
    auto stmt = m_c.prepare("SELECT t.full_path FROM note_tags nt JOIN tags t ON t.id = nt.tag_id "
                            "WHERE nt.note_seq = ?1 ORDER BY nt.position");
    stmt.bind(1, seq);
    std::vector<std::string> out;
    while (stmt.step())
        out.push_back(stmt.text(0));
    return out;
}

std::vector<int64_t> TagsStore::idsOfNote(int64_t seq) {
    auto stmt = m_c.prepare("SELECT tag_id FROM note_tags WHERE note_seq = ?1 ORDER BY position");
    stmt.bind(1, seq);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

int64_t TagsStore::ensure(const std::string& path) {
    if (auto id = idOf(path))
        return *id;
    const auto slash = path.rfind('/');
    std::optional<int64_t> parent;
    std::string name = path;
    if (slash != std::string::npos) {
        parent = ensure(path.substr(0, slash));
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

void TagsStore::prune(const std::vector<int64_t>& tagIds) {
    for (const auto id : tagIds)
        pruneOne(id);
}

void TagsStore::pruneOne(int64_t tagId) {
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

void TagsStore::replaceNoteTags(int64_t seq, const std::vector<std::string>& paths) {
    const auto old = idsOfNote(seq);
    std::vector<int64_t> ids;
    for (const auto& path : paths)
        ids.push_back(ensure(path));
    if (ids == old)
        return;
    m_c.prepare("DELETE FROM note_tags WHERE note_seq = ?1").bind(1, seq).run();
    int64_t position = 0;
    // The link carries the note's sort columns, so a tag's notes list from an index.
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
            pruneOne(id);
}

std::vector<StoredTag> TagsStore::all() {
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
TagsStore::counts(bool inTrash, const std::optional<std::string>& spaceKey) {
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

} // namespace corelib
