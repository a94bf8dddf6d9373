#pragma once

#include "notes/search_store.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace corelib {

class SqliteConnection;
class StoreAccess;

// Upkeep of a library's search index: which notes it holds while a rebuild runs, and the
// rebuild itself. A rebuild that an earlier run did not finish goes on in the background from
// construction; until it ends searches see the notes indexed so far.
class SearchIndex {
public:
    explicit SearchIndex(StoreAccess& access);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Whether the note is in the index (a save then updates its entry). Under the write lock.
    bool holds(int64_t seq) const { return seq <= m_indexedThrough; }
    // Before a note changes or goes: of a long note the rebuild has put in only part way
    // (`content` as it is stored), those blocks come out again, and the rebuild indexes the
    // note anew when it gets to it. Under the write lock, inside the caller's transaction.
    void dropPartial(SqliteConnection& c, int64_t seq, std::string_view content);
    // Empties the index and indexes every note again; answers how many. A CallError while
    // another rebuild runs.
    uint32_t rebuild();
    bool rebuilding() const { return m_rebuilding; }

    // For a long run of inserts (an import): the notes added from now on stay out of the index
    // until finishDeferred() indexes them together, which costs the index far less than one
    // note at a time. The mark is stored as an unfinished rebuild's, so a run cut short is
    // finished at the next start; until then searches see the notes indexed so far. False, and
    // nothing deferred, while a rebuild runs: it indexes those notes anyway. Under the write
    // lock, inside the caller's transaction.
    bool deferNewNotes(SqliteConnection& c);
    // Indexes what deferNewNotes() left out, and any note added meanwhile. Takes the write lock
    // chunk by chunk. Its segments are not merged as they are written (that was about a third
    // of the fill's time): they are merged afterwards in the background, in short steps.
    void finishDeferred();
    // For quitting: a rebuild or a merge running, or any started later, ends after its current
    // chunk; the index goes on from there at the next start. Safe from any thread.
    void stop();
    // Whether the segments a fill left are being merged in the background.
    bool merging() const { return m_merging; }

private:
    // `merging`: whether the chunks' segments are merged as they are written.
    uint32_t run(bool fresh, bool merging = true);
    // Merges in the background what a fill left, if it left anything.
    void startMerge();
    void merge();
    // Which of SearchStore::kIndexTables may have more to merge.
    using MergeLeft = std::array<bool, std::size(SearchStore::kIndexTables)>;
    // One transaction of merge steps within a chunk's bounds; nothing when it was taken back
    // for a waiting save. Answers whether any index has more to merge. `finish`: when none has,
    // the fill's settings and mark go, in the same transaction.
    std::optional<bool> mergeChunk(MergeLeft& left, bool finish);

    StoreAccess& m_access;
    // While a rebuild runs, notes up to this sequence number are in the rebuilt index;
    // otherwise every note is. Read and written under the write lock.
    int64_t m_indexedThrough;
    // The long note the rebuild is part way through, kept between its transactions. Under the
    // write lock.
    SearchStore::PartialNote m_partial;
    std::mutex m_rebuildMutex; // one rebuild at a time
    std::atomic<bool> m_rebuilding{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_resumeThread;
    // The merge thread runs while m_merging; m_mergeAgain asks it for another pass before it
    // ends. Both under m_mergeStart.
    std::mutex m_mergeStart;
    std::atomic<bool> m_merging{false};
    bool m_mergeAgain = false;
    std::thread m_mergeThread;
};

} // namespace corelib
