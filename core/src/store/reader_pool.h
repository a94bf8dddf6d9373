#pragma once

#include "store/sqlite_connection.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace corelib {

// Read connections to the store, one per concurrent reader. WAL lets them read while the writer
// writes; each call takes one for its duration and gives it back.
class ReaderPool {
public:
    ReaderPool(std::filesystem::path path, StoreHealth* health)
        : m_path(std::move(path)), m_health(health) {}

    class Lease {
    public:
        Lease(ReaderPool& pool, std::unique_ptr<SqliteConnection> connection)
            : m_pool(pool), m_connection(std::move(connection)) {}
        ~Lease() { m_pool.giveBack(std::move(m_connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqliteConnection& operator*() const { return *m_connection; }
        SqliteConnection* operator->() const { return m_connection.get(); }

    private:
        ReaderPool& m_pool;
        std::unique_ptr<SqliteConnection> m_connection;
    };

    Lease acquire();

private:
    std::unique_ptr<SqliteConnection> open();
    void giveBack(std::unique_ptr<SqliteConnection> connection);

    std::filesystem::path m_path;
    StoreHealth* m_health;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
};

} // namespace corelib
