#include "notes/search_index.h"

#include "notes/notes_schema.h"
#include "notes/search_store.h"
#include "store/bulk_pass.h"
#include "store/meta_store.h"
#include "store/record_values.h"
#include "store/store_access.h"
#include "wire.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <iterator>
#include <thread>

namespace corelib {

namespace {
// Each chunk is one transaction under the write lock: a save asked for meanwhile waits for it,
// so a chunk ends after about this long or this much text, whichever comes first (a chunk holds
// at least one note).
constexpr auto kChunkTime = std::chrono::milliseconds(50);
constexpr size_t kChunkBytes = 4 << 20;
// A chunk of the fill indexes for this long, leaving the rest of kChunkTime to its commit, which
// writes out what it indexed.
constexpr auto kFillIndexTime = kChunkTime / 2;
// The least, after chunks taken back for saves (a chunk indexes at least one block of a note).
constexpr auto kFillIndexTimeLeast = std::chrono::milliseconds(1);
constexpr int64_t kChunkPendingBytes = 16 << 20;
constexpr int64_t kDefaultPendingBytes = 1 << 20; // SQLite's full-text index default
// A merge step writes about this many of FTS5's pages, or a word's whole list where that is
// longer; a merge transaction takes steps within a chunk's bounds.
constexpr int kMergePages = 16;
constexpr size_t kIndexPageBytes = 4096; // about what one of FTS5's pages holds
// How long a merge step taken back for a save waits before it is tried again, at the second try
// and at most (the first is at once).
constexpr auto kRetryPauseLeast = std::chrono::milliseconds(20);
constexpr auto kRetryPauseMost = std::chrono::milliseconds(200);
// While segments wait for merging: how many of one level make FTS5 merge them all at once, in
// one step however long, inside whichever commit adds the last (a save's too). A fill merges
// long before, in steps of their own (kFillSegmentsMax).
constexpr int kFillCrisisMerge = 1000;
// A fill with this many segments in an index merges them, in steps, before its next chunk.
constexpr int64_t kFillSegmentsMax = 64;
// A step of the fill or the merge that keeps a save waiting this long is taken back (its
// rollback adds a little more): one of FTS5's merge steps finishes a word's whole list, which
// for a common word of a large store takes seconds. Well under the 50 ms a save may wait in
// all: a step's commit, once begun, cannot be taken back, and the save has its own time too.
constexpr auto kYieldAfter = std::chrono::milliseconds(20);

// Whether the segments the index writes are merged as they are written (FTS5's own settings),
// or left for merging in steps of their own.
void setMerging(SearchStore& search, bool merging) {
    search.setAutomerge(merging ? SearchStore::kDefaultAutomerge : 0);
    search.setCrisisMerge(merging ? SearchStore::kDefaultCrisisMerge : kFillCrisisMerge);
}

// Merge steps taken back for a save are tried again as soon as the save is in, then after
// longer and longer pauses: a step longer than the gaps between saves (one word's list is merged
// in one step, however long) gets done in a pause of the typing, without keeping a save waiting
// at every try meanwhile.
class RetryPause {
public:
    explicit RetryPause(const std::atomic<bool>& stopping) : m_stopping(stopping) {}
    // After a step, done or taken back: waits as long as is due before the next.
    void after(bool done) {
        m_pause = done ? std::chrono::milliseconds(0)
                       : std::clamp(m_pause * 2, kRetryPauseLeast, kRetryPauseMost);
        const auto until = std::chrono::steady_clock::now() + m_pause;
        while (!m_stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    const std::atomic<bool>& m_stopping;
    std::chrono::milliseconds m_pause{0};
};

int64_t mostSegments(SearchStore& search) {
    int64_t segments = 0;
    for (const char* table : SearchStore::kIndexTables)
        segments = std::max(segments, search.segmentCount(table));
    return segments;
}
} // namespace

SearchIndex::SearchIndex(StoreAccess& access) : m_access(access), m_indexedThrough(INT64_MAX) {
    const auto through = MetaStore(m_access.writer()).get(kSearchRebuildMetaKey);
    if (through) {
        m_indexedThrough = isDecimal(*through) ? parseOffset(*through) : 0;
        m_rebuilding = true;
        m_resumeThread = std::thread([this] {
            std::lock_guard lock(m_rebuildMutex);
            try {
                run(false);
            } catch (...) {
                // Left for the next start or an explicit rebuild.
                return;
            }
            startMerge();
        });
    } else if (MetaStore(m_access.writer()).get(kSearchMergeMetaKey)) {
        startMerge();
    }
}

SearchIndex::~SearchIndex() {
    m_stopping = true;
    if (m_resumeThread.joinable())
        m_resumeThread.join();
    {
        std::lock_guard start(m_mergeStart);
        m_mergeAgain = false;
    }
    // Nothing starts it again once stopping.
    if (m_mergeThread.joinable())
        m_mergeThread.join();
    // A rebuild running on a caller's thread stops at its next chunk.
    std::lock_guard lock(m_rebuildMutex);
}

uint32_t SearchIndex::rebuild() {
    std::unique_lock lock(m_rebuildMutex, std::try_to_lock);
    if (!lock.owns_lock())
        throw CallError("the search index is already being rebuilt");
    return run(true);
}

bool SearchIndex::deferNewNotes(SqliteConnection& c) {
    if (m_indexedThrough != INT64_MAX)
        return false;
    auto last = c.prepare("SELECT COALESCE(MAX(seq), 0) FROM notes");
    const int64_t through = last.step() ? last.int64(0) : 0;
    MetaStore(c).set(kSearchRebuildMetaKey, std::to_string(through));
    m_indexedThrough = through;
    m_rebuilding = true;
    return true;
}

void SearchIndex::dropPartial(SqliteConnection& c, int64_t seq, std::string_view content) {
    if (holds(seq))
        return;
    try {
        SearchStore(c).unindexPartial(seq, content, m_partial);
    } catch (...) {
        // The rebuild reads its place from the store again.
        m_partial = SearchStore::PartialNote();
        throw;
    }
}

void SearchIndex::stop() {
    m_stopping = true;
}

void SearchIndex::finishDeferred() {
    {
        std::lock_guard lock(m_rebuildMutex);
        run(false, false);
    }
    startMerge();
}

void SearchIndex::startMerge() {
    std::lock_guard start(m_mergeStart);
    if (m_stopping)
        return;
    m_mergeAgain = true;
    if (m_merging)
        return;
    if (m_mergeThread.joinable())
        m_mergeThread.join(); // ended, or about to
    m_merging = true;
    m_mergeThread = std::thread([this] {
        for (;;) {
            {
                std::lock_guard start(m_mergeStart);
                if (!m_mergeAgain || m_stopping) {
                    m_merging = false;
                    return;
                }
                m_mergeAgain = false;
            }
            try {
                merge();
            } catch (...) {
                // The mark stays: the next start merges.
            }
        }
    });
}

// Merges the segments a fill left unmerged, in steps like the fill's chunks, until FTS5 finds
// no level with enough segments to merge: the index ends as one merged while it was written
// would. The mark goes with the last step, so a merge cut short goes on at the next start.
void SearchIndex::merge() {
    bool present = false;
    {
        std::lock_guard lock(m_access.writeMutex());
        present = MetaStore(m_access.writer()).get(kSearchMergeMetaKey).has_value();
    }
    if (!present)
        return;
    MergeLeft left;
    left.fill(true);
    RetryPause retry(m_stopping);
    while (!m_stopping) {
        const std::optional<bool> more = mergeChunk(left, true);
        if (more == false)
            break;
        m_access.letWaitingWritersIn();
        retry.after(more.has_value());
    }
}

std::optional<bool> SearchIndex::mergeChunk(MergeLeft& left, bool finish) {
    std::lock_guard lock(m_access.writeMutex());
    m_access.refuseWhenDamaged();
    // A small page cache: a step's pages go out to the log while it runs, where a save can still
    // have it taken back, instead of all at its commit, which a save waits for. Set outside the
    // transaction, where no check for a waiting save can end the statements that set it.
    const BulkPass bulk(m_access.writer());
    MergeLeft tried = left;
    const std::optional<bool> more = m_access.writeYielding(
        [&](SqliteConnection& c) {
            SearchStore search(c);
            const auto until = std::chrono::steady_clock::now() + kChunkTime;
            size_t written = 0;
            bool any = true;
            while (any && std::chrono::steady_clock::now() < until && written < kChunkBytes &&
                   !m_access.writerWaiting()) {
                any = false;
                for (size_t k = 0; k < tried.size(); ++k) {
                    if (!tried[k])
                        continue;
                    const int64_t rows =
                        search.mergeSegments(SearchStore::kIndexTables[k], kMergePages);
                    tried[k] = rows > 0;
                    any = any || tried[k];
                    written += size_t(rows) * kIndexPageBytes;
                }
            }
            // The fill's settings go with the last step: saves merge as they write again.
            if (!any && finish) {
                setMerging(search, true);
                MetaStore(c).remove(kSearchMergeMetaKey);
            }
            return any;
        },
        kYieldAfter);
    // A step taken back is tried again.
    if (more)
        left = tried;
    return more;
}

// Rebuilds in chunks, each its own transaction, so saves go on meanwhile: a save of a note the
// rebuild has passed updates the new index; one it has not reached is indexed when it gets there.
// The progress is stored with each chunk, so a rebuild cut short goes on at the next start.
uint32_t SearchIndex::run(bool fresh, bool merging) {
    m_rebuilding = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{m_rebuilding};

    uint32_t count = 0;
    {
        std::lock_guard lock(m_access.writeMutex());
        m_access.refuseWhenDamaged();
        if (fresh) {
            m_access.writeLocked([&](SqliteConnection& c) {
                SearchStore(c).clear();
                MetaStore(c).set(kSearchRebuildMetaKey, "0");
            });
            m_indexedThrough = 0;
            m_partial = SearchStore::PartialNote();
        }
        count = uint32_t(SearchStore(m_access.writer()).countNotesThrough(m_indexedThrough));
    }
    // The long note the next chunk comes to, read without the write lock.
    SearchStore::PartialNote ahead;
    bool readAhead = true;
    // How long a chunk indexes: less after a chunk taken back for a save, so that one fits
    // between saves (its commit writes what it indexed), and back up after each one that did.
    auto indexTime = kFillIndexTime;
    while (!m_stopping) {
        if (readAhead) {
            // On a reader as it is: a smaller page cache would drop the pages it keeps for the
            // lists and the search, and no memory map would map the store again afterwards.
            m_access.read(
                [&](SqliteConnection& c) { SearchStore(c).readAhead(m_indexedThrough, ahead); });
        }
        std::optional<bool> more;
        int64_t segments = 0;
        {
            // The progress marker moves only once its chunk is committed.
            std::lock_guard lock(m_access.writeMutex());
            m_access.refuseWhenDamaged();
            int64_t through = m_indexedThrough;
            int rows = 0;
            // A transaction that fails leaves the store as it was: the rebuild then reads its
            // place in a long note from the store again.
            struct Forget {
                SearchStore::PartialNote& partial;
                bool armed = true;
                ~Forget() {
                    if (armed)
                        partial = SearchStore::PartialNote();
                }
            } forget{m_partial};
            // A small page cache, as for every pass over all notes; the index's own buffer
            // holds the whole chunk, so the chunk is written out once instead of every 1 MiB
            // (SQLite's default) and merged less. Set outside the transaction, as the merge's.
            const BulkPass bulk(m_access.writer());
            more = m_access.writeYielding([&](SqliteConnection& c) {
                SearchStore search(c);
                search.setPendingBytes(kChunkPendingBytes);
                // Each chunk's segment is written at its commit. Without merging, the settings
                // stay so from chunk to chunk and go back with the last one; a run cut short
                // leaves them only until the next start goes on with the rebuild, which merges.
                // The segments are merged between chunks once kFillSegmentsMax pile up, so a
                // search reads a bounded number of them.
                setMerging(search, merging);
                // A save asked for meanwhile ends the chunk at the next note or block.
                const bool left = search.indexNotesAfter(
                    m_indexedThrough, std::chrono::steady_clock::now() + indexTime, kChunkBytes,
                    [this] { return m_access.writerWaiting(); }, through, rows, m_partial, ahead);
                if (left)
                    segments = mostSegments(search);
                // A fill may leave more segments than merging them as they came would have:
                // those are merged after it in the background. Until that ends saves do not
                // merge (setMerging), or the first one could merge them all at once.
                bool mergeLeft = false;
                if (!left && !fresh) {
                    // FTS5's merge takes up a level once it holds this many segments.
                    mergeLeft = mostSegments(search) >= SearchStore::kDefaultAutomerge;
                    if (mergeLeft)
                        MetaStore(c).set(kSearchMergeMetaKey, "1");
                }
                if (!left && (!merging || mergeLeft))
                    setMerging(search, !mergeLeft);
                search.setPendingBytes(kDefaultPendingBytes);
                if (left)
                    MetaStore(c).set(kSearchRebuildMetaKey, std::to_string(through));
                else
                    MetaStore(c).remove(kSearchRebuildMetaKey);
                return left;
            }, kYieldAfter);
            forget.armed = false;
            indexTime = more ? std::min(indexTime * 2, kFillIndexTime)
                             : std::max(indexTime / 2, kFillIndexTimeLeast);
            if (more) {
                m_partial.committed = m_partial.done;
                count += uint32_t(rows);
                m_indexedThrough = *more ? through : INT64_MAX;
                if (!*more)
                    break;
            } else if (rows == 0) {
                // Taken back for a save before it indexed a note whole: the long note it was on
                // is still the next one, and stays read (reading 16 MiB again at each try could
                // outlast every save's patience), with the blocks earlier chunks wrote.
                m_partial.done = m_partial.committed;
            } else {
                m_partial = SearchStore::PartialNote();
            }
            // A save may drop the note held before the next chunk, which then reads it itself.
            readAhead = m_partial.seq == 0;
        }
        // The lock is not fair: without this the next chunk could take it straight back.
        m_access.letWaitingWritersIn();
        // Segments that piled up are merged before the next chunk, in steps of their own: left
        // to FTS5, it would merge them all at once in one commit.
        if (segments >= kFillSegmentsMax) {
            MergeLeft left;
            left.fill(true);
            RetryPause retry(m_stopping);
            while (!m_stopping && segments >= kFillSegmentsMax / 2) {
                const std::optional<bool> merged = mergeChunk(left, false);
                if (merged == false)
                    break;
                m_access.letWaitingWritersIn();
                retry.after(merged.has_value());
                std::lock_guard lock(m_access.writeMutex());
                SearchStore search(m_access.writer());
                segments = mostSegments(search);
            }
        }
    }
    return count;
}

} // namespace corelib
