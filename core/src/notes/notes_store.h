#pragma once

#include "core_api/notes.h"
#include "notes/notes_view.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corelib {

class SqliteConnection;

// Where a list row sorts: live notes by pin mark, save time and row; the trash by deletion time.
struct NoteSortKey {
    int64_t pinned = 0;
    int64_t updatedMs = 0;
    std::optional<int64_t> deletedMs;
    int64_t seq = 0;
};

// A note as a list shows it, without its tags, with where it sorts.
struct ListedNote {
    NoteItem item;
    NoteSortKey key;
};

// The stored note a save replaces, kept whole as a version.
struct StoredNote {
    int64_t seq = 0;
    std::string title;
    std::string historyId;
    std::optional<std::string> parentHistoryId;
    std::optional<std::string> branch;
    std::optional<std::string> spaceId;
    std::string updatedAt;
    std::string device;
    std::string metaJson;
    std::string content;
};

struct NewNote {
    std::string id;
    std::optional<std::string> spaceId;
    int64_t updatedMs = 0;
    std::string createdAt;
    std::string title;
    std::string summary;
    std::string historyId;
    std::string device;
    std::string metaJson;
    std::string content;
    // Empty: the creation time (an imported note keeps its own).
    std::string updatedAt;
};

struct NoteChange {
    int64_t seq = 0;
    std::optional<std::string> spaceId;
    int64_t updatedMs = 0;
    std::string updatedAt;
    std::string title;
    std::string summary;
    std::string historyId;
    std::optional<std::string> parentHistoryId;
    std::optional<std::string> branch;
    std::string device;
    std::string metaJson;
    std::string content;
};

// The notes, their bodies and versions, on one connection inside the caller's transaction: the
// notes module decides what to read and write, this is how it is done in SQL.
class NotesStore {
public:
    explicit NotesStore(SqliteConnection& c) : m_c(c) {}

    std::optional<int64_t> seqOf(const std::string& noteId);
    // The note's row number and detail, without its tags.
    std::optional<std::pair<int64_t, NoteDetail>> detail(const std::string& noteId);
    std::optional<StoredNote> stored(const std::string& noteId);
    std::optional<NoteSortKey> sortKeyOf(const std::string& noteId);
    std::vector<ListedNote> listPage(const NotesView& view, const std::optional<NoteSortKey>& after,
                                     int64_t offset, int limit,
                                     const std::map<std::string, std::string>& spaceNames);

    // Counts kept by the store's triggers: live notes per space key ('' is the inbox).
    std::vector<std::pair<std::string, int64_t>> spaceCounts();
    int64_t liveCount();

    int64_t insert(const NewNote& note);
    void update(const NoteChange& change);
    // Keeps `old` as a version: whole, or for a long body as its blocks (see kVersionBlocksSql).
    void insertVersion(const StoredNote& old, const std::string& tags);
    // The text of a version, from its blocks when it was kept in blocks; `content` is the
    // version row's own column. A CallError when a block it lists is gone.
    std::string versionText(const std::string& historyId, std::string content);
    // A note already in the trash keeps its deletion time.
    void trash(int64_t seq, int64_t ms, const std::string& at);
    void restore(int64_t seq);
    // Deletes the note with its body, versions and tag links (the caller prunes the tags).
    void remove(int64_t seq);
    // False when there is no such note.
    bool setPinned(const std::string& noteId, bool pinned);

private:
    // The row of one block of a note's versions, added when the note has none with this text.
    int64_t versionBlock(int64_t seq, std::string_view text);

    SqliteConnection& m_c;
};

} // namespace corelib
