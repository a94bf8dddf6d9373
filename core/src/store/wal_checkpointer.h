#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corelib {

// Copies the write-ahead log back into the store on a thread of its own, so a save never waits
// for a checkpoint: SQLite would otherwise run one inside the commit that fills the log, and for
// a large note that is most of the save. Attached to the writer connection, it takes the place of
// SQLite's automatic checkpoints.
//
// The thread copies beside the writer and never holds the write lock while it copies or syncs.
// Once at most kPagesBeforeCheckpoint pages are left, long runs of writes (an import, the search
// index's fill) wait between their steps while it copies the rest, so its passes reach the log's
// end between the saves; the next commit then starts the log over (once no reader reads it). A
// long run also waits while the log holds more than kPagesBeforeWritersWait pages, so it cannot
// outrun the copying and grow the log without bound. The commit that starts the log over does
// not cut its file back: the thread does that afterwards, a step of kLogBytesTrimmedPerStep at a
// time under the write lock, so a save waits at most for one such step.
class WalCheckpointer {
public:
    // Pages in the log after which a checkpoint is started (SQLite's own default), and how few
    // must be left before long runs of writes wait for the last of them to be copied.
    static constexpr int kPagesBeforeCheckpoint = 1000;
    // Pages in the log past which a long run of writes waits for the checkpoint (awaitLogRoom).
    static constexpr int kPagesBeforeWritersWait = 8 * kPagesBeforeCheckpoint;
    // What the log file is cut back to once it has started over.
    static constexpr int64_t kLogBytesKept = 32 << 20;
    // The most one cut of the log file removes (a few milliseconds of the file system's work).
    static constexpr int64_t kLogBytesTrimmedPerStep = 32 << 20;

    // `lockWriter` takes the store's write lock as a writer does, waiting its turn.
    WalCheckpointer(sqlite3* writer, const std::filesystem::path& storePath,
                    std::function<std::unique_lock<std::mutex>()> lockWriter);
    // Waits for a running checkpoint; the writer gets SQLite's automatic checkpoints back.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Between the steps of a long run of writes, without the write lock: while the log holds
    // more than kPagesBeforeWritersWait pages, or the thread copies the last pages of the log,
    // waits until a checkpoint has reached its end (the next commit starts it over), or
    // `patience` has passed.
    void awaitLogRoom(std::chrono::milliseconds patience);

    // Checkpoints run by now (for tests).
    int completed();

private:
    static int walHook(void* self, sqlite3*, const char*, int pages);
    void run();
    // One pass beside the writer: how far it copied, or nothing once it reached the log's end,
    // failed or the thread stops.
    std::optional<int> pass();
    // The passes of one wake-up.
    void catchUp();
    // The last pages, while long runs of writes wait.
    void finish();
    void reachedLogEnd();
    // Cuts the log file back once the log has started over.
    void trimLog();
    void syncStore();

    sqlite3* m_writer;
    sqlite3* m_db = nullptr;
    std::function<std::unique_lock<std::mutex>()> m_lockWriter;
    // Bytes of the log file a page takes (the page and its frame header).
    int64_t m_frameBytes = 0;
    // Pages in the log after the writer's last commit; -1 before its first.
    std::atomic<int> m_logPages{-1};
    // Long runs of writes wait while the last pages are copied.
    bool m_finishing = false;
    bool m_trimWanted = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_caughtUp;
    bool m_wanted = false;
    bool m_stopping = false;
    int m_completed = 0;
    // How often a pass has reached the log's end.
    uint64_t m_logEnds = 0;
    std::thread m_thread;
};

} // namespace corelib
