#pragma once

#include "core_generated.h"
#include "notes/reader_pool.h"
#include "notes/sqlite_connection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corelib {

class Store;

// Which notes a list or a search covers: a space, the inbox, the trash or all live notes, and
// of those the ones carrying every tag in `tagIds`.
struct NotesView {
    enum class Kind { all, inbox, trash, space } kind = Kind::all;
    std::string spaceId;
    std::vector<int64_t> tagIds;

    bool trash() const { return kind == Kind::trash; }
};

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

struct StoredTag {
    int64_t id = 0;
    std::optional<int64_t> parentId;
    std::string name;
    std::string fullPath;
};

// Every statement the notes run, on one connection and inside the caller's transaction: the
// notes service decides what to read and write, this is how it is done in SQL.
class NotesQueries {
public:
    explicit NotesQueries(SqliteConnection& c) : m_c(c) {}

    // For statements on tables other modules keep in the same store.
    SqliteConnection& connection() { return m_c; }

    // Notes.
    std::optional<int64_t> seqOf(const std::string& noteId);
    std::optional<NoteDetail> noteDetail(const std::string& noteId);
    std::optional<StoredNote> storedNote(const std::string& noteId);
    std::optional<NoteSortKey> sortKeyOf(const std::string& noteId);
    std::vector<ListedNote> listPage(const NotesView& view, const std::optional<NoteSortKey>& after,
                                     int64_t offset, int limit);
    std::map<std::string, std::string> spaceNames();
    std::vector<std::string> tagsOfNote(int64_t seq);

    // Counts kept by the store's triggers: live notes per space key ('' is the inbox).
    std::vector<std::pair<std::string, int64_t>> spaceCounts();
    int64_t liveNoteCount();

    int64_t insertNote(const NewNote& note);
    void updateNote(const NoteChange& change);
    void insertVersion(const StoredNote& old, const std::string& tags);
    // A note already in the trash keeps its deletion time.
    void trashNote(int64_t seq, int64_t ms, const std::string& at);
    void restoreNote(int64_t seq);
    // Deletes the note with its body, versions and links, and the tags only it carried.
    void deleteNote(int64_t seq);
    // False when there is no such note.
    bool setPinned(const std::string& noteId, bool pinned);

    // Search.
    // The notes of a view (for all notes, every live one).
    std::vector<int64_t> notesInView(const NotesView& view);
    std::vector<int64_t> trashedNotes();
    // Every note matching `expression` with its points; `phrases` counts only the first ones.
    void forEachMatch(const std::string& expression, std::optional<int> phrases,
                      const std::function<void(int64_t seq, int64_t points)>& each);
    // (save time, row) of each note, in the order given.
    std::vector<std::pair<int64_t, int64_t>> updatedMsOf(const std::vector<int64_t>& seqs);
    // Live notes newest save first until `each` answers false.
    void forEachByRecency(const std::function<bool(int64_t seq)>& each);
    // A found note's list fields and its text, for the snippet.
    std::optional<std::pair<NoteItem, std::string>> foundNote(int64_t seq,
                                                              const std::map<std::string, std::string>& names);
    void indexNote(int64_t seq, std::string_view title, std::string_view content);
    // The index keeps no text, so taking a note out needs exactly the text that was put in.
    void unindexNote(int64_t seq, std::string_view title, std::string_view content);
    void clearIndex();
    int64_t countNotesThrough(int64_t seq);
    // Indexes up to `limit` notes after `after`; the last one indexed goes to `through`.
    int indexNotesAfter(int64_t after, int limit, int64_t& through);

    // The store's key-value facts.
    std::optional<std::string> meta(const std::string& key);
    void setMeta(const std::string& key, const std::string& value);
    void deleteMeta(const std::string& key);

    // Spaces.
    std::vector<std::string> spaceIds();
    bool spaceExists(const std::string& spaceId);
    std::vector<SpaceItem> spacesInOrder();
    void insertSpace(const std::string& id, const std::string& name, const std::string& createdAt);
    bool renameSpace(const std::string& id, const std::string& name);
    // Its notes go to the inbox (the foreign key sets their space to none).
    bool deleteSpace(const std::string& id);
    void setSpacePosition(const std::string& id, int64_t position);

    // Tags.
    std::optional<int64_t> tagIdOf(const std::string& path);
    // Links the note to exactly these tag paths in order, creating tags (and their parents) as
    // needed and dropping tags no note or child tag uses any more.
    void replaceNoteTags(int64_t seq, const std::vector<std::string>& paths);
    std::vector<StoredTag> tags();
    // Notes per tag in the trash or out of it, for one space key or summed over all.
    std::vector<std::pair<int64_t, int64_t>> tagCounts(bool inTrash,
                                                       const std::optional<std::string>& spaceKey);

private:
    int64_t ensureTag(const std::string& path);
    void pruneTag(int64_t tagId);
    std::vector<int64_t> tagIdsOfNote(int64_t seq);

    SqliteConnection& m_c;
};

// The notes' connections to the store: one writer under the store's write lock, pooled readers
// beside it. Reads run in one read snapshot, writes in one transaction each.
class NotesStore {
public:
    explicit NotesStore(Store& store);

    Store& store() { return m_store; }

    template <typename Body> auto read(Body&& body) {
        auto lease = m_readers->acquire();
        return readOn(*lease, std::forward<Body>(body));
    }
    // On a connection the caller holds from readers().
    template <typename Body> auto readOn(SqliteConnection& c, Body&& body) {
        Transaction tx(c, false);
        NotesQueries q(c);
        if constexpr (std::is_void_v<decltype(body(q))>) {
            body(q);
            tx.commit();
        } else {
            auto result = body(q);
            tx.commit();
            return result;
        }
    }
    ReaderPool& readers() { return *m_readers; }

    // Refused once the store was found damaged: writing into it can only spread the damage.
    template <typename Body> auto write(Body&& body) {
        std::lock_guard lock(writeMutex());
        refuseWhenDamaged();
        return writeLocked(std::forward<Body>(body));
    }
    // For a caller that holds writeMutex() across several transactions.
    template <typename Body> auto writeLocked(Body&& body) {
        Transaction tx(*m_writer, true);
        NotesQueries q(*m_writer);
        if constexpr (std::is_void_v<decltype(body(q))>) {
            body(q);
            tx.commit();
        } else {
            auto result = body(q);
            tx.commit();
            return result;
        }
    }
    std::mutex& writeMutex();
    void refuseWhenDamaged();
    // Outside any transaction, on the writer (the caller holds the write lock).
    NotesQueries writer() { return NotesQueries(*m_writer); }

private:
    Store& m_store;
    std::unique_ptr<SqliteConnection> m_writer;
    std::unique_ptr<ReaderPool> m_readers;
};

} // namespace corelib
