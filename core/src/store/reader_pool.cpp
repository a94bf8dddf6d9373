#include "store/reader_pool.h"

#include "notes/search_extension.h"
#include "wire.h"

namespace corelib {

namespace {
// Idle connections kept beyond this are closed; the core runs a handful of workers.
constexpr size_t kMaxIdle = 8;
} // namespace

ReaderPool::Lease ReaderPool::acquire() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, open());
}

std::unique_ptr<SqliteConnection> ReaderPool::open() {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                                       SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    auto connection = std::make_unique<SqliteConnection>(db, true, m_health);
    if (rc != SQLITE_OK)
        throw CallError(std::string("cannot open the store for reading: ") +
                        (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    if (!SearchExtension::registerWith(db))
        throw CallError("cannot register the search index's tokenizer and ranking with SQLite");
    // Reads only; a bigger page cache and memory-mapped reads keep list pages and search
    // filters off the disk.
    connection->exec("PRAGMA cache_size=-32768;");
    connection->exec("PRAGMA mmap_size=1073741824;");
    connection->exec("PRAGMA temp_store=MEMORY;");
    // Made once the temporary store is settled (changing it drops its tables) and before the
    // connection turns read-only; a search without it only runs slower.
    SearchExtension::addWordList(db);
    connection->exec("PRAGMA query_only=1;");
    return connection;
}

void ReaderPool::giveBack(std::unique_ptr<SqliteConnection> connection) {
    if (!connection)
        return;
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < kMaxIdle)
        m_idle.push_back(std::move(connection));
}

} // namespace corelib
