#pragma once

#include "store/store_health.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corelib {

// The core's durable store: one SQLite database in WAL mode under the documents folder, with a
// schema version that only moves forward through the migrations in store.cpp.
//
// Opening refuses, with a message meant for the user and without writing a byte, a store that
// is a symbolic link, cannot be written, is damaged or comes from a newer version.
class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating when needed) the database below `documentsDir` and migrates it.
    void open(const std::filesystem::path& documentsDir);
    // The same for a database at `path` (recovery builds its new store this way).
    void openFile(const std::filesystem::path& path);
    // Opens the store below `documentsDir` migrated only through `version`, as a build that knew
    // no later step wrote it (tests of upgrades make older stores this way).
    void openAtVersion(const std::filesystem::path& documentsDir, int version);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const std::filesystem::path& path() const { return m_path; }
    int schemaVersion();

    static std::filesystem::path databasePath(const std::filesystem::path& documentsDir);
    // Beside the store while it is known to be damaged; removed by recovery.
    static std::filesystem::path damageMarkerPath(const std::filesystem::path& storePath);
    // The newest schema this build writes.
    static int currentSchemaVersion();
    // The version a store has once the step `migration` has run (0 when it is no step): steps
    // are appended by several modules, so a store rewound to just before one is found this way.
    static int versionAfterStep(const char* migration);
    // The schema version whose step creates `table`, 0 when none does. Lets an upgrade test
    // rewind a store to just before a step without knowing where it sits among the others.
    static int schemaStepCreating(std::string_view table);
    // Beside the store once it has been created there: a store file found empty later lost
    // its notes rather than never having had any.
    static std::filesystem::path createdMarkerPath(const std::filesystem::path& storePath);
    // Where the store reports what it did not refuse but a user should know of; the standard
    // error stream by default.
    void setLog(std::function<void(const std::string&)> log);

    sqlite3* db() { return m_db; }
    // Writes go through one writer at a time.
    std::mutex& writeMutex() { return m_writeMutex; }
    StoreHealth& health() { return m_health; }

    // Runs the full structure check of the file on a connection of its own after `delay`,
    // marking the store damaged when it fails. Too slow for start-up on a large store, so it
    // runs in the background; close() stops it.
    void startBackgroundCheck(std::chrono::milliseconds delay);
    // Whether the background check has finished (for tests and benchmarks).
    bool backgroundCheckDone();
    void waitForBackgroundCheck();

private:
    void noteCreation(bool wasEmptyFile);
    void exec(const char* sql);
    void openFileAt(const std::filesystem::path& path, int version);
    void migrate(int version);
    void checkReadable();
    void checkWritable();
    void useWal();
    void stopBackgroundCheck();

    sqlite3* m_db = nullptr;
    std::filesystem::path m_path;
    std::function<void(const std::string&)> m_log;
    std::mutex m_writeMutex;
    StoreHealth m_health;

    std::thread m_checkThread;
    std::mutex m_checkMutex;
    std::condition_variable m_checkWake;
    sqlite3* m_checkDb = nullptr;  // under m_checkMutex, so close() can interrupt it
    bool m_checkStopping = false;
    bool m_checkDone = false;
};

} // namespace corelib
