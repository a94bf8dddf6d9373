#pragma once

#include "core_api/notes.h"
#include "core_api/spaces.h"
#include "core_api/tags.h"
#include "notes/notes_store.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace corelib {

class Store;
class SqliteConnection;
class NotesStore;
class NotesQueries;
namespace note_text {
struct QueryTerm;
}

// Notes, spaces, tags, trash, pins and the search index, kept in the core's store.
//
// Writes go through the store's one connection under its write lock, each in one transaction.
// Reads run concurrently on pooled read connections, each in one read snapshot.
class NotesService {
public:
    // Milliseconds since the epoch; replaceable so tests can make equal or ordered timestamps.
    using Clock = std::function<int64_t()>;

    explicit NotesService(Store& store, Clock clock = {});
    ~NotesService();
    NotesService(const NotesService&) = delete;
    NotesService& operator=(const NotesService&) = delete;

    // Rows per page of the note lists.
    static constexpr int kPageSize = 50;
    // Rows per page of the flat tag list.
    static constexpr uint32_t kTagPageSize = 100;

    NoteCount noteCount();
    NoteCreateOut noteCreate(const std::string& title, const std::string& content,
                             const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device);
    void noteDelete(const std::vector<std::string>& ids);
    void noteDeletePermanent(const std::vector<std::string>& ids);
    NoteDetail noteDetailWithDevice(const std::string& noteId, const std::optional<bool>& flag,
                                    const std::string& device);
    NoteListOut noteList(const std::optional<std::string>& spaceId,
                         const std::optional<std::vector<std::string>>& tags,
                         const std::optional<std::string>& cursor,
                         const std::optional<std::string>& tag,
                         const std::optional<std::string>& keyword);
    NoteListOut noteListDeleted(const std::optional<std::string>& cursor,
                                const std::optional<std::vector<std::string>>& filter);
    void noteMaskAsPinned(const std::string& noteId, bool isPinned);
    void noteRestoreDelete(const std::vector<std::string>& ids);
    NoteListOut noteSearch(const std::optional<std::string>& spaceId,
                           const std::optional<std::vector<std::string>>& tags,
                           const std::optional<std::string>& cursor,
                           const std::optional<std::string>& tag,
                           const std::optional<std::string>& query);
    NoteUpdateOut noteUpdate(const std::string& noteId, const std::string& title,
                             const std::string& content, const std::optional<std::string>& spaceId,
                             const std::vector<std::string>& tags, const std::string& metaJson,
                             const std::string& device, const std::string& historyId,
                             const std::optional<std::string>& branch,
                             const std::optional<bool>& flag);
    SpaceCreateOut spaceCreate(const std::string& name);
    void spaceDelete(const std::string& spaceId);
    SpaceListOut spaceList();
    void spaceUpdate(const std::string& spaceId, const std::string& name);
    void spaceUpdateOrder(const std::string& spaceId, const std::optional<std::string>& prevId,
                          const std::optional<std::string>& nextId);
    TagFlatListOut tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                            bool isDeleted, uint32_t page);
    TagListWithNoteCountOut tagListWithNoteCount(const std::optional<std::string>& parentId,
                                                 const std::optional<std::string>& spaceId,
                                                 bool isDeleted);
    uint32_t rebuildSearchIndex();
    // Reads the first page of all notes and the counts once, leaving a read connection with
    // their statements and pages in the pool for the application's first list.
    void warmFirstPage();
    bool searchIndexRebuildInProgress();

    // The notes' connections, for modules that keep their own tables beside the notes.
    NotesStore& store() { return *m_store; }

private:
    struct TagNode;

    int64_t now() const;

    NoteListOut listPage(const NotesView& view, const std::vector<std::string>& tagPaths,
                         const std::optional<std::string>& cursor);
    NoteListOut listPageOn(SqliteConnection& c, NotesView view,
                           const std::vector<std::string>& tagPaths,
                           const std::optional<std::string>& cursor);
    NoteListOut searchPage(NotesView view, const std::vector<std::string>& tagPaths,
                           const std::optional<std::string>& cursor, const std::string& query);
    static NoteListOut pageOf(NotesQueries& q, const std::vector<int64_t>& ordered, size_t start,
                              const std::vector<note_text::QueryTerm>& terms);
    static NoteCount countsOf(NotesQueries& q);
    std::vector<TagNode> visibleTags(NotesQueries& q, const std::optional<std::string>& spaceId,
                                     bool isDeleted);
    // Where a list row sorts is remembered for the last row of each page handed out, so a
    // keyset cursor continues from where that page ended even when the note moved since.
    std::optional<NoteSortKey> sortKeyOf(NotesQueries& q, const std::string& noteId);
    void rememberPageEnd(const std::string& noteId, const NoteSortKey& key);

    // Search-index upkeep; call under the write lock.
    bool isIndexed(int64_t seq) const;
    uint32_t runRebuild(bool fresh);

    Clock m_clock;
    std::unique_ptr<NotesStore> m_store;

    std::mutex m_pageEndsMutex;
    std::unordered_map<std::string, NoteSortKey> m_pageEnds;

    // While a rebuild runs, notes up to this sequence number are in the rebuilt index;
    // otherwise every note is. Read and written under the write lock.
    int64_t m_indexedThrough;
    std::mutex m_rebuildMutex; // one rebuild at a time
    std::atomic<bool> m_rebuilding{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_resumeThread;
};

} // namespace corelib
