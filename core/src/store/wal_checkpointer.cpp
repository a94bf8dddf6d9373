#include "store/wal_checkpointer.h"

#include <string>

namespace corelib {

WalCheckpointer::WalCheckpointer(sqlite3* writer, const std::filesystem::path& storePath)
    : m_writer(writer) {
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
    m_thread.join();
    sqlite3_close(m_db);
}

int WalCheckpointer::completed() {
    std::lock_guard lock(m_mutex);
    return m_completed;
}

int WalCheckpointer::walHook(void* self, sqlite3* writer, const char* schema, int pages) {
    if (pages >= kPagesBeforeWriterCheckpoint) {
        // No commit can land while the writer copies, so this one reaches the log's end unless
        // a reader still needs old pages, and the next commit starts the log over.
        sqlite3_wal_checkpoint_v2(writer, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (pages >= kPagesBeforeCheckpoint) {
        auto* checkpointer = static_cast<WalCheckpointer*>(self);
        {
            std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_wanted = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
        if (m_stopping)
            return;
        m_wanted = false;
        lock.unlock();
        // Passive: it never waits for readers or the writer, and copies what they allow; a log
        // it could not finish is taken up again after the next commits.
        sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        ++m_completed;
    }
}

} // namespace corelib
