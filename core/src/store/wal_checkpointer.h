#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace corelib {

// Copies the write-ahead log back into the store on a thread of its own, so a save never waits
// for a whole checkpoint: SQLite would otherwise run one inside the commit that fills the log,
// and for a large note that is most of the save. Attached to the writer connection, it takes the
// place of SQLite's automatic checkpoints.
//
// The thread copies beside the writer, and puts what it copied on disk, until at most
// kPagesBeforeCheckpoint pages are left; it copies those under the write lock, where no commit
// can land, so that pass reaches the log's end and the next commit starts the log over (once no
// reader reads it). A save thus waits at most for that short pass. A long run of writes (an
// import, the search index's fill) waits between its steps while the log holds more than
// kPagesBeforeWritersWait pages, so it cannot outrun the copying and grow the log without bound.
class WalCheckpointer {
public:
    // Pages in the log after which a checkpoint is started (SQLite's own default), and the most
    // the pass under the write lock copies.
    static constexpr int kPagesBeforeCheckpoint = 1000;
    // Pages in the log past which a long run of writes waits for the checkpoint (awaitLogRoom).
    static constexpr int kPagesBeforeWritersWait = 8 * kPagesBeforeCheckpoint;
    // What the log file is cut back to when it starts over.
    static constexpr int64_t kLogBytesKept = 32 << 20;

    // `lockWriter` takes the store's write lock as a writer does, waiting its turn.
    WalCheckpointer(sqlite3* writer, const std::filesystem::path& storePath,
                    std::function<std::unique_lock<std::mutex>()> lockWriter);
    // Waits for a running checkpoint; the writer gets SQLite's automatic checkpoints back.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Between the steps of a long run of writes, without the write lock: while the log holds
    // more than kPagesBeforeWritersWait pages, waits until a checkpoint has reached its end (the
    // next commit starts it over), or `patience` has passed.
    void awaitLogRoom(std::chrono::milliseconds patience);

    // Checkpoints run by now (for tests).
    int completed();

private:
    static int walHook(void* self, sqlite3*, const char*, int pages);
    void run();
    // The passes of one wake-up.
    void catchUp();
    void reachedLogEnd();

    sqlite3* m_writer;
    sqlite3* m_db = nullptr;
    std::function<std::unique_lock<std::mutex>()> m_lockWriter;
    int m_storeFd = -1;
    // Pages in the log after the writer's last commit.
    std::atomic<int> m_logPages{0};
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
