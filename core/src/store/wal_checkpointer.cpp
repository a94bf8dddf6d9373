#include "store/wal_checkpointer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace corelib {

namespace {
// Passes beside the writer per wake-up before it waits for the next commits.
constexpr int kPassesPerWake = 4;
// How long long runs of writes may wait for the last pages.
constexpr auto kFinishingTime = std::chrono::seconds(1);
// The log file's header, and the part of each frame's header that names its generation.
constexpr int64_t kLogHeaderBytes = 32;
constexpr int64_t kFrameHeaderBytes = 24;

const char* logPath(sqlite3* db) {
    const char* store = sqlite3_db_filename(db, "main");
    return store ? sqlite3_filename_wal(store) : nullptr;
}

uint32_t bigEndian32(const unsigned char* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// Readies a log whose every page is (or is about to be) in the store for starting over, beside
// the writer: SQLite syncs the log before a pass copies from it, and for a log grown to hundreds
// of MiB that took more than half a second, mostly letting go of the file's pages in memory.
void readyLogForRestart(sqlite3* db, bool sync) {
    const char* log = logPath(db);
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

// Whether the frame at `offset` of the log file is left from before the log last started over:
// its header does not carry the log header's salts. The frames of the log as it stands come
// first in the file, one after another, so every frame from a stale one on is stale as well.
bool staleFrameAt(int fd, int64_t offset) {
    unsigned char header[kLogHeaderBytes];
    unsigned char frame[kFrameHeaderBytes];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        ::pread(fd, frame, sizeof frame, offset) != ssize_t(sizeof frame))
        return false;
    return bigEndian32(frame + 8) != bigEndian32(header + 16) ||
           bigEndian32(frame + 12) != bigEndian32(header + 20);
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
    sqlite3_stmt* pageSize = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA page_size;", -1, &pageSize, nullptr) == SQLITE_OK &&
        sqlite3_step(pageSize) == SQLITE_ROW)
        m_frameBytes = kFrameHeaderBytes + sqlite3_column_int64(pageSize, 0);
    sqlite3_finalize(pageSize);
    m_thread = std::thread([this] { run(); });
    sqlite3_wal_hook(m_writer, &WalCheckpointer::walHook, this);
    // The thread cuts the file back in steps; in the commit that starts the log over, cutting
    // hundreds of MiB took a save 150 ms and more.
    sqlite3_exec(m_writer, "PRAGMA journal_size_limit=-1;", nullptr, nullptr, nullptr);
}

WalCheckpointer::~WalCheckpointer() {
    if (!m_db)
        return;
    sqlite3_wal_autocheckpoint(m_writer, kPagesBeforeCheckpoint);
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kLogBytesKept) + ";";
    sqlite3_exec(m_writer, limit.c_str(), nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_caughtUp.notify_all();
    m_thread.join();
    sqlite3_close(m_db);
}

int WalCheckpointer::completed() {
    std::lock_guard lock(m_mutex);
    return m_completed;
}

int WalCheckpointer::walHook(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<WalCheckpointer*>(self);
    const int before = checkpointer->m_logPages.exchange(pages);
    const bool restarted = pages < before;
    if (pages >= kPagesBeforeCheckpoint || restarted) {
        {
            std::lock_guard lock(checkpointer->m_mutex);
            if (pages >= kPagesBeforeCheckpoint)
                checkpointer->m_wanted = true;
            if (restarted)
                checkpointer->m_trimWanted = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::awaitLogRoom(std::chrono::milliseconds patience) {
    if (!m_db)
        return;
    std::unique_lock lock(m_mutex);
    if (!m_finishing && m_logPages.load() < kPagesBeforeWritersWait)
        return;
    const uint64_t ends = m_logEnds;
    m_wanted = true;
    m_wake.notify_one();
    m_caughtUp.wait_for(lock, patience, [&] {
        return m_logEnds != ends || m_stopping ||
               (!m_finishing && m_logPages.load() < kPagesBeforeWritersWait);
    });
}

void WalCheckpointer::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_trimWanted || m_stopping; });
        if (m_stopping)
            return;
        const bool copy = m_wanted;
        const bool trim = m_trimWanted;
        m_wanted = false;
        m_trimWanted = false;
        lock.unlock();
        if (trim)
            trimLog();
        if (copy)
            catchUp();
        lock.lock();
        if (copy)
            ++m_completed;
    }
}

void WalCheckpointer::syncStore() {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file && file->pMethods)
        file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
}

std::optional<int> WalCheckpointer::pass() {
    // Passive: a pass never waits for readers or the writer, and copies what they allow.
    int logged = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) !=
        SQLITE_OK)
        return std::nullopt;
    if (copied >= logged && m_logPages.load() <= logged) {
        // This pass synced the log before it copied, and no commit came since it began.
        readyLogForRestart(m_db, false);
        reachedLogEnd();
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return std::nullopt;
    return copied;
}

void WalCheckpointer::catchUp() {
    for (int k = 0; k < kPassesPerWake; ++k) {
        const std::optional<int> copied = pass();
        if (!copied)
            return;
        // SQLite syncs the store only after a pass that reached the log's end: what the others
        // copied would all be written then, while long runs of writes wait.
        syncStore();
        if (m_logPages.load() - *copied <= kPagesBeforeCheckpoint) {
            finish();
            return;
        }
    }
}

void WalCheckpointer::finish() {
    readyLogForRestart(m_db, true);
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    // Long runs of writes wait at their next step; saves go on, and the passes copy what they
    // add until one ends where the log does with no commit since it began: the next commit then
    // starts the log over. A pass that copies nothing new has met a reader, which keeps the log.
    const auto until = std::chrono::steady_clock::now() + kFinishingTime;
    int before = -1;
    for (;;) {
        const std::optional<int> copied = pass();
        if (!copied || *copied <= before || std::chrono::steady_clock::now() >= until)
            break;
        before = *copied;
    }
    {
        std::lock_guard lock(m_mutex);
        m_finishing = false;
    }
    m_caughtUp.notify_all();
}

void WalCheckpointer::trimLog() {
    const char* log = logPath(m_db);
    if (!log || m_frameBytes <= kFrameHeaderBytes)
        return;
    // Most restarts leave nothing to cut: the write lock is taken only when there is.
    struct stat before {};
    if (::stat(log, &before) != 0 || before.st_size <= kLogBytesKept)
        return;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        {
            // No commit can land while the file is cut: every frame past the log's end is stale.
            const std::unique_lock writing = m_lockWriter();
            const int pages = m_logPages.load();
            if (pages < 0 || !sqlite3_get_autocommit(m_writer))
                return;
            const int fd = ::open(log, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                return;
            struct stat file {};
            const int64_t live = kLogHeaderBytes + int64_t(pages) * m_frameBytes;
            const int64_t keep = std::max<int64_t>(kLogBytesKept, live);
            bool cut = false;
            if (::fstat(fd, &file) == 0 && file.st_size > keep) {
                // A cut falls on a frame's start, and only where the frames are stale.
                int64_t to = std::max(keep, int64_t(file.st_size) - kLogBytesTrimmedPerStep);
                to = std::max(live, kLogHeaderBytes +
                                        (to - kLogHeaderBytes) / m_frameBytes * m_frameBytes);
                if (to < file.st_size && staleFrameAt(fd, to))
                    cut = ::ftruncate(fd, to) == 0;
            }
            ::close(fd);
            if (!cut)
                return;
        }
        // The write lock is not fair: waiting saves go first.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
