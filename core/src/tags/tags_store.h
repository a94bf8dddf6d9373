#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corelib {

class SqliteConnection;

struct StoredTag {
    int64_t id = 0;
    std::optional<int64_t> parentId;
    std::string name;
    std::string fullPath;
};

// The tags and their links to notes, on one connection inside the caller's transaction.
class TagsStore {
public:
    explicit TagsStore(SqliteConnection& c) : m_c(c) {}

    std::optional<int64_t> idOf(const std::string& path);
    // The full paths of a note's tags in the note's order.
    std::vector<std::string> pathsOfNote(int64_t seq);
    std::vector<int64_t> idsOfNote(int64_t seq);
    // Links the note to exactly these tag paths in order, creating tags (and their parents) as
    // needed and dropping tags no note or child tag uses any more.
    void replaceNoteTags(int64_t seq, const std::vector<std::string>& paths);
    // Tag ids by path, filled as tags are found or made. Valid inside one transaction only: a
    // tag may be removed between two.
    using KnownTags = std::unordered_map<std::string, int64_t>;
    // Links a note inserted in this transaction, which has no links yet, to these distinct tag
    // paths in order, as replaceNoteTags does, with the note's sort columns as inserted (not
    // pinned, not in the trash). Paths found in `known` are not looked up again.
    void linkNewNote(int64_t seq, const std::vector<std::string>& paths,
                     const std::optional<std::string>& spaceId, int64_t updatedMs,
                     KnownTags& known);
    // Drops each tag no note carries and without child tags, then its parents likewise.
    void prune(const std::vector<int64_t>& tagIds);
    std::vector<StoredTag> all();
    // Notes per tag in the trash or out of it, for one space key ('' is the inbox) or summed
    // over all: a tag counts the notes carrying it or a tag below it, each note once.
    std::vector<std::pair<int64_t, int64_t>> counts(bool inTrash,
                                                    const std::optional<std::string>& spaceKey);

private:
    int64_t ensure(const std::string& path);
    void pruneOne(int64_t tagId);

    SqliteConnection& m_c;
};

} // namespace corelib
