/*
 * Keeps the tag tree and the links between notes and tags, and counts notes per tag. Writing a
 * note's links goes through ensure, which adds missing tags from the root down; removing links
 * ends in pruneOne, which takes unused tags away from the leaf up. Most writes here are several
 * statements that only fit together as a whole, so the caller's transaction must span them. Paths
 * are looked up and split as given, so they must arrive normalized.
 */
#include "tags/tags_store.h"

#include "store/sqlite_connection.h"

#include <algorithm>
#include <unordered_map>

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

// Ordered by position because replaceNoteTags compares this list element by element with the new
// one.
std::vector<int64_t> TagsStore::idsOfNote(int64_t seq) {
    auto stmt = m_c.prepare("SELECT tag_id FROM note_tags WHERE note_seq = ?1 ORDER BY position");
    stmt.bind(1, seq);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

// Finds the tag or creates it, ancestors first, since a row needs its parent's id. For a new
// "a/b/c" the calls go down to "a", and the rows are then added as "a", "a/b", "a/b/c". The
// recursion stops at the first ancestor that exists or at a path without a slash.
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
    // Any parent was inserted before this tag, so the connection's last row id is that of the row
    // just added.
    return sqlite3_last_insert_rowid(m_c.db());
}

void TagsStore::prune(const std::vector<int64_t>& tagIds) {
    for (const auto id : tagIds)
        pruneOne(id);
}

// Removes the tag if no link and no child uses it, then tries its parent. With "a/b/c" unused and
// a note on "a", it deletes "a/b/c" and "a/b" and stops at "a". An id already gone, say as the
// parent of one pruned earlier, finds no row and ends the loop without a change.
void TagsStore::pruneOne(int64_t tagId) {
    std::optional<int64_t> id = tagId;
    while (id) {
        auto used = m_c.prepare("SELECT EXISTS(SELECT 1 FROM note_tags WHERE tag_id = ?1) OR "
                                "EXISTS(SELECT 1 FROM tags WHERE parent_id = ?1)");
        used.bind(1, *id);
        if (!used.step() || used.int64(0) != 0)
            return;
        // Read before the delete, because the parent's id is stored only in the row about to go.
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
    // The order counts too: the same tags in another order are written again, while an unchanged
    // list costs no write to the links.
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
    // Runs after the new links are in, so a tag still needed is seen as used. Going from "a/b" to
    // "a" drops "a/b" and stops at "a", which the note now carries. Ids in both lists are skipped.
    for (const auto id : old)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            pruneOne(id);
}

void TagsStore::linkNewNote(int64_t seq, const std::vector<std::string>& paths,
                            const std::optional<std::string>& spaceId, int64_t updatedMs,
                            KnownTags& known) {
    int64_t position = 0;
    for (const auto& path : paths) {
        // Only the full path is remembered, not the ancestors ensure may have added; one of those
        // is looked up once when a note names it itself.
        auto it = known.find(path);
        if (it == known.end())
            it = known.emplace(path, ensure(path)).first;
        m_c.prepare("INSERT INTO note_tags(note_seq, tag_id, position, space_id, pinned, "
                    "updated_ms, deleted_ms) VALUES(?1, ?2, ?3, ?4, 0, ?5, NULL)")
            .bind(1, seq)
            .bind(2, it->second)
            .bind(3, position++)
            .bind(4, spaceId)
            .bind(5, updatedMs)
            .run();
    }
}

// The rows come in no set order, so a child may precede its parent.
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

// Works in two steps: stored totals are read for all tags, then those of tags in trees are
// replaced by counts made from the links. Adding up the children's totals would not do, since a
// note carrying both "a/b" and "a/c" would count twice for "a".
std::vector<std::pair<int64_t, int64_t>>
TagsStore::counts(bool inTrash, const std::optional<std::string>& spaceKey) {
    // A tag of its own, without parent or children, counts straight from the kept totals.
    std::unordered_map<int64_t, int64_t> byTag;
    {
        auto counts = m_c.prepare(spaceKey ? "SELECT tag_id, n FROM tag_counts "
                                             "WHERE in_trash = ?1 AND space_key = ?2 AND n > 0"
                                           : "SELECT tag_id, SUM(n) FROM tag_counts "
                                             "WHERE in_trash = ?1 GROUP BY tag_id");
        counts.bind(1, int64_t(inTrash ? 1 : 0));
        if (spaceKey)
            counts.bind(2, std::string_view(*spaceKey));
        while (counts.step())
            byTag[counts.int64(0)] = counts.int64(1);
    }
    // A tag in a tree counts each note carrying it or a tag below it once, so those notes are
    // walked: only the links of tags in trees.
    static constexpr const char* kInTree =
        "t.parent_id IS NOT NULL OR EXISTS(SELECT 1 FROM tags c WHERE c.parent_id = t.id)";
    // Holds each tag that has a parent or a child; a root maps to an empty value. It serves both
    // as the way up and as the list of totals to replace.
    std::unordered_map<int64_t, std::optional<int64_t>> parentOf;
    {
        auto tree = m_c.prepare(std::string("SELECT id, parent_id FROM tags t WHERE ") + kInTree);
        while (tree.step())
            parentOf[tree.int64(0)] =
                tree.isNull(1) ? std::nullopt : std::optional<int64_t>(tree.int64(1));
    }
    if (!parentOf.empty()) {
        std::string sql = std::string("SELECT nt.note_seq, nt.tag_id FROM note_tags nt "
                                      "WHERE nt.tag_id IN (SELECT id FROM tags t WHERE ") +
                          kInTree + ") AND nt.deleted_ms " + (inTrash ? "IS NOT NULL" : "IS NULL");
        // The inbox has the key '' in the totals but a NULL space_id in the links. That form has
        // no parameter, so nothing is bound for it below.
        if (spaceKey)
            sql += spaceKey->empty() ? " AND nt.space_id IS NULL" : " AND nt.space_id = ?1";
        auto links = m_c.prepare(sql);
        if (spaceKey && !spaceKey->empty())
            links.bind(1, std::string_view(*spaceKey));
        // Links are grouped by note first, because repeats can only be removed with all of a
        // note's tags at hand.
        std::unordered_map<int64_t, std::vector<int64_t>> tagsOfNote;
        while (links.step())
            tagsOfNote[links.int64(0)].push_back(links.int64(1));
        std::unordered_map<int64_t, int64_t> treeCounts;
        std::vector<int64_t> reached;
        for (const auto& [note, tagIds] : tagsOfNote) {
            reached.clear();
            for (const int64_t tagId : tagIds) {
                std::optional<int64_t> id = tagId;
                // Bounded by the tree's size, whatever the stored links say.
                for (size_t depth = 0; id && depth <= parentOf.size(); ++depth) {
                    reached.push_back(*id);
                    const auto up = parentOf.find(*id);
                    id = up == parentOf.end() ? std::nullopt : up->second;
                }
            }
            // A note on "a/b" and "a/c" reaches "a/b", "a", "a/c", "a". Sorting puts equal ids
            // side by side for unique, so "a" goes up by one, not two.
            std::sort(reached.begin(), reached.end());
            reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
            for (const int64_t id : reached)
                ++treeCounts[id];
        }
        // A tree tag that no matching note reached loses its entry, so a stored total never shows
        // through for it. Tags outside trees keep theirs.
        for (const auto& [id, parent] : parentOf) {
            const auto found = treeCounts.find(id);
            if (found != treeCounts.end())
                byTag[id] = found->second;
            else
                byTag.erase(id);
        }
    }
    return {byTag.begin(), byTag.end()};
}

} // namespace corelib
