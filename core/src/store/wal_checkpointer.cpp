#include "store/wal_checkpointer.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace corelib {

namespace {
// Passes beside the writer per wake-up before it waits for the next commits.
constexpr int kPassesPerWake = 4;

// Readies a log whose every page is (or is about to be) in the store for starting over, beside
// the writer. The commit that starts it over cuts its file back to kLogBytesKept, and SQLite
// syncs the log before the pass under the write lock copies from it: for a log grown to hundreds
// of MiB each took more than half a second, mostly letting go of the file's pages in memory.
void readyLogForRestart(sqlite3* db, bool sync) {
    const char* store = sqlite3_db_filename(db, "main");
    const char* log = store ? sqlite3_filename_wal(store) : nullptr;
    if (!log)
        return;
    const int fd = ::open(log, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (sync)
        ::fdatasync(fd);
    ::posix_fadvise(fd, WalCheckpointer::kLogBytesKept, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}
} // namespace

WalCheckpointer::WalCheckpointer(sqlite3* writer, const std::filesystem::path& storePath,
                                 std::function<std::unique_lock<std::mutex>()> lockWriter)
    : m_writer(writer), m_lockWriter(std::move(lockWriter)) {
    // Without a connection of its own the writer keeps SQLite's automatic checkpoints.
    if (sqlite3_open_v2(storePath.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, 1000);
    // A connection sees the log only once it has read the store.
    sqlite3_exec(m_db, "SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    m_storeFd = ::open(storePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    m_thread = std::thread([this] { run(); });
    sqlite3_wal_hook(m_writer, &WalCheckpointer::walHook, this);
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kLogBytesKept) + ";";
    sqlite3_exec(m_writer, limit.c_str(), nullptr, nullptr, nullptr);
}

WalCheckpointer::~WalCheckpointer() {
    if (!m_db)
        return;
    sqlite3_wal_autocheckpoint(m_writer, kPagesBeforeCheckpoint);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_caughtUp.notify_all();
    m_thread.join();
    sqlite3_close(m_db);
    if (m_storeFd >= 0)
        ::close(m_storeFd);
}

int WalCheckpointer::completed() {
    std::lock_guard lock(m_mutex);
    return m_completed;
}

int WalCheckpointer::walHook(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    checkpointer->m_logPages = pages;
    if (pages >= kPagesBeforeCheckpoint) {
        {
            std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_wanted = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::awaitLogRoom(std::chrono::milliseconds patience) {
    if (!m_db || m_logPages.load() < kPagesBeforeWritersWait)
        return;
    std::unique_lock lock(m_mutex);
    const uint64_t ends = m_logEnds;
    m_wanted = true;
    m_wake.notify_one();
    m_caughtUp.wait_for(lock, patience, [&] { return m_logEnds != ends || m_stopping; });
}

void WalCheckpointer::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
        if (m_stopping)
            return;
        m_wanted = false;
        lock.unlock();
        catchUp();
        lock.lock();
        ++m_completed;
    }
}

void WalCheckpointer::catchUp() {
    // Passive: a pass never waits for readers or the writer, and copies what they allow.
    for (int pass = 0; pass < kPassesPerWake; ++pass) {
        int logged = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, &logged,
                                      &copied) != SQLITE_OK)
            return;
        if (copied >= logged) {
            // This pass synced the log before it copied.
            readyLogForRestart(m_db, false);
            reachedLogEnd();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        // SQLite syncs the store only after a pass that reached the log's end: what the others
        // copied would all be written by the last one, under the write lock.
        if (m_storeFd >= 0)
            ::fdatasync(m_storeFd);
        if (m_logPages.load() - copied > kPagesBeforeCheckpoint)
            continue;
        readyLogForRestart(m_db, true);
        // The few pages left, where no commit can land. Restart mode also makes sure no reader
        // still reads the log, so the next commit starts it over (it answers busy, at once, when
        // one does, and the next commits bring another wake-up).
        const std::unique_lock writing = m_lockWriter();
        sqlite3_busy_timeout(m_db, 0);
        if (sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_RESTART, &logged,
                                      &copied) == SQLITE_OK)
            reachedLogEnd();
        sqlite3_busy_timeout(m_db, 1000);
        return;
    }
}

void WalCheckpointer::reachedLogEnd() {
    {
        std::lock_guard lock(m_mutex);
        ++m_logEnds;
    }
    m_caughtUp.notify_all();
}

} // namespace corelib
