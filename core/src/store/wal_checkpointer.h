#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

namespace corelib {

// Copies the write-ahead log back into the store on a thread of its own, so a save never waits
// for a checkpoint: SQLite would otherwise run one inside the commit that fills the log, and for
// a large note that is most of the save. Attached to the writer connection, it takes the place
// of SQLite's automatic checkpoints.
class WalCheckpointer {
public:
    // Pages in the log after which a checkpoint is started (SQLite's own default).
    static constexpr int kPagesBeforeCheckpoint = 1000;
    // Pages after which the writer copies the log itself: back-to-back commits can keep the
    // thread's checkpoints from ever reaching the log's end, and a log that is never finished
    // never starts over, so it would grow without bound.
    static constexpr int kPagesBeforeWriterCheckpoint = 8 * kPagesBeforeCheckpoint;
    // What the log file is cut back to when it starts over.
    static constexpr int64_t kLogBytesKept = 32 << 20;

    WalCheckpointer(sqlite3* writer, const std::filesystem::path& storePath);
    // Waits for a running checkpoint; the writer gets SQLite's automatic checkpoints back.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Checkpoints run by now (for tests).
    int completed();

private:
    static int walHook(void* self, sqlite3*, const char*, int pages);
    void run();

    sqlite3* m_writer;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::thread m_thread;
};

} // namespace corelib
