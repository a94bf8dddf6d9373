#include "notes/search_index.h"

#include "notes/notes_schema.h"
#include "notes/search_store.h"
#include "store/bulk_pass.h"
#include "store/meta_store.h"
#include "store/record_values.h"
#include "store/store_access.h"
#include "wire.h"

#include <chrono>
#include <climits>

namespace corelib {

namespace {
// Each chunk is one transaction under the write lock: a save asked for meanwhile waits for it,
// so a chunk ends after about this long or this much text, whichever comes first (a chunk holds
// at least one note).
constexpr auto kChunkTime = std::chrono::milliseconds(50);
constexpr size_t kChunkBytes = 4 << 20;
constexpr int64_t kChunkPendingBytes = 16 << 20;
constexpr int64_t kDefaultPendingBytes = 1 << 20; // SQLite's full-text index default

// Whether the segments the index writes are merged as it goes (FTS5's own settings), or left
// until many have piled up.
void setMerging(SearchStore& search, bool merging) {
    search.setAutomerge(merging ? SearchStore::kDefaultAutomerge : 0);
    search.setCrisisMerge(merging ? SearchStore::kDefaultCrisisMerge
                                  : 2 * SearchStore::kDefaultCrisisMerge);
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
            }
        });
    }
}

SearchIndex::~SearchIndex() {
    m_stopping = true;
    if (m_resumeThread.joinable())
        m_resumeThread.join();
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
    std::lock_guard lock(m_rebuildMutex);
    run(false, false);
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
    while (!m_stopping) {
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
            const bool more = m_access.writeLocked([&](SqliteConnection& c) {
                // A small page cache, as for every pass over all notes; the index's own buffer
                // holds the whole chunk, so the chunk is written out once instead of every
                // 1 MiB (SQLite's default) and merged less.
                const BulkPass bulk(c);
                SearchStore search(c);
                search.setPendingBytes(kChunkPendingBytes);
                // Each chunk's segment is written at its commit. Without merging, the settings
                // stay so from chunk to chunk and go back with the last one; a run cut short
                // leaves them only until the next start goes on with the rebuild, which merges.
                // The segments still merge all at once when twice FTS5's usual number pile up,
                // so a search reads a bounded number of them.
                setMerging(search, merging);
                const bool left = search.indexNotesAfter(
                    m_indexedThrough, std::chrono::steady_clock::now() + kChunkTime, kChunkBytes,
                    through, rows, m_partial);
                if (!left && !merging)
                    setMerging(search, true);
                search.setPendingBytes(kDefaultPendingBytes);
                if (left)
                    MetaStore(c).set(kSearchRebuildMetaKey, std::to_string(through));
                else
                    MetaStore(c).remove(kSearchRebuildMetaKey);
                return left;
            });
            forget.armed = false;
            count += uint32_t(rows);
            m_indexedThrough = more ? through : INT64_MAX;
            if (!more)
                break;
        }
        // The lock is not fair: without this the next chunk could take it straight back.
        m_access.letWaitingWritersIn();
    }
    return count;
}

} // namespace corelib
