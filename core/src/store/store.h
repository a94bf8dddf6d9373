#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace corelib {

// The core's durable store: one SQLite database in WAL mode under the documents folder, with a
// schema version that only moves forward through the migrations in store.cpp.
class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating when needed) the database below `documentsDir` and migrates it.
    void open(const std::filesystem::path& documentsDir);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const std::filesystem::path& path() const { return m_path; }
    int schemaVersion();

    static std::filesystem::path databasePath(const std::filesystem::path& documentsDir);

    sqlite3* db() { return m_db; }
    // Writes go through one writer at a time.
    std::mutex& writeMutex() { return m_writeMutex; }

private:
    void exec(const char* sql);
    void migrate();

    sqlite3* m_db = nullptr;
    std::filesystem::path m_path;
    std::mutex m_writeMutex;
};

} // namespace corelib
