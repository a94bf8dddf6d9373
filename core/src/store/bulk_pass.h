#pragma once

#include "store/sqlite_connection.h"

#include <optional>
#include <string>

namespace corelib {

// A pass over every note reads or writes most pages of the store once. It runs with a small
// page cache and no memory map, so the core's memory stays where it was whatever the store's
// size; the connection gets its own settings back afterwards.
class BulkPass {
public:
    explicit BulkPass(SqliteConnection& c) : m_db(c.db()) {
        m_cacheSize = value("PRAGMA cache_size");
        m_mapSize = value("PRAGMA mmap_size");
        sqlite3_exec(m_db, "PRAGMA cache_size=-2048; PRAGMA mmap_size=0;", nullptr, nullptr,
                     nullptr);
    }
    ~BulkPass() {
        if (m_cacheSize)
            set("cache_size", *m_cacheSize);
        if (m_mapSize)
            set("mmap_size", *m_mapSize);
    }
    BulkPass(const BulkPass&) = delete;
    BulkPass& operator=(const BulkPass&) = delete;

private:
    std::optional<int64_t> value(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        std::optional<int64_t> out;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            out = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return out;
    }
    void set(const char* name, int64_t value) {
        const std::string sql = std::string("PRAGMA ") + name + "=" + std::to_string(value) + ";";
        sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }

    sqlite3* m_db;
    std::optional<int64_t> m_cacheSize;
    std::optional<int64_t> m_mapSize;
};

} // namespace corelib
