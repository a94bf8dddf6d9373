#include "store/store.h"

#include "notes/notes_schema.h"
#include "publishing/publishing_schema.h"
#include "sharing/share_store.h"
#include "wire.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>
#include <fstream>
#include <cstdio>
#include <ctime>

#include <sys/stat.h>

namespace corelib {

namespace {
// Each entry moves the schema from its index to the next version. Append only.
const char* const kMigrations[] = {
    // 1: the store's own key-value facts.
    "CREATE TABLE core_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 2: notes, their versions, spaces, tags and the search index.
    notesSchemaMigration(),
    // 3: publish sites.
    kPublishingSchemaSql,
    // 4: prefix indexes on the search index.
    searchPrefixIndexMigration(),
    // 5: the deploy history of the publish sites.
    kDeployLogSchemaSql,
    // 6: the share record of each shared note.
    kShareRecordsMigration,
    // 7: the blocks of long note bodies in the search index.
    kSearchBlocksSql,
    // 8: summaries as plain text.
    plainSummariesMigration(),
    // 9: versions of long bodies as blocks.
    kVersionBlocksSql,
    // 10: the search index of titles alone.
    searchTitlesMigration(),
    // 11: the search index again, with the last character of each CJK run as a token.
    searchRunEndsMigration(),
};
constexpr int kSchemaVersion = int(sizeof(kMigrations) / sizeof(kMigrations[0]));

namespace fs = std::filesystem;

bool isSymlink(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

uint32_t bigEndian(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int k = 0; k < bytes; ++k)
        value = (value << 8) | p[k];
    return value;
}

// A file shorter than the page count its header vouches for lost its end. Only meaningful when
// no write-ahead log holds newer pages (a clean close leaves none).
std::optional<std::string> truncation(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size == 0)
        return std::nullopt;
    const auto walSize = fs::file_size(fs::path(path.string() + "-wal"), ec);
    if (!ec && walSize > 0)
        return std::nullopt;
    std::array<unsigned char, 100> header{};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size()))
        return std::string("the file ends inside its header");
    if (std::string_view(reinterpret_cast<const char*>(header.data()), 16) !=
        std::string_view("SQLite format 3\0", 16))
        return std::nullopt; // not a database at all: SQLite itself says so
    uint64_t pageSize = bigEndian(&header[16], 2);
    if (pageSize == 1)
        pageSize = 65536;
    const uint32_t changeCounter = bigEndian(&header[24], 4);
    const uint32_t pages = bigEndian(&header[28], 4);
    const uint32_t validFor = bigEndian(&header[92], 4);
    if (pages == 0 || validFor != changeCounter)
        return std::nullopt;
    if (size < uint64_t(pages) * pageSize)
        return "the file is " + std::to_string(size) + " bytes, shorter than its " +
               std::to_string(pages) + " pages";
    return std::nullopt;
}

std::string errorOf(sqlite3* db, int rc) {
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

bool isWriteRefusal(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
           primary == SQLITE_AUTH;
}

CallError cannotWrite(const fs::path& path, const std::string& detail) {
    return CallError("The notes store cannot be written (" + detail + "): " + path.string() +
                     ". Nothing was changed. Give this user write access to the file and to its "
                     "folder, then retry.");
}

} // namespace

Store::~Store()
{
    close();
}

fs::path Store::databasePath(const fs::path& documentsDir)
{
    return documentsDir / "data" / "core.sqlite3";
}

fs::path Store::damageMarkerPath(const fs::path& storePath)
{
    return fs::path(storePath.string() + ".damaged");
}

int Store::currentSchemaVersion()
{
    return kSchemaVersion;
}

int Store::versionAfterStep(const char* migration)
{
    for (int k = 0; k < kSchemaVersion; ++k)
        if (std::strcmp(kMigrations[k], migration) == 0)
            return k + 1;
    return 0;
}

int Store::schemaStepCreating(std::string_view table)
{
    const std::string create = "CREATE TABLE " + std::string(table) + " ";
    const std::string createIfMissing = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " ";
    for (int i = 0; i < kSchemaVersion; ++i) {
        const std::string_view sql(kMigrations[i]);
        if (sql.find(create) != std::string_view::npos ||
            sql.find(createIfMissing) != std::string_view::npos)
            return i + 1;
    }
    return 0;
}

fs::path Store::createdMarkerPath(const fs::path& storePath)
{
    return fs::path(storePath.string() + ".created");
}

void Store::setLog(std::function<void(const std::string&)> log)
{
    m_log = std::move(log);
}

// An empty file is where SQLite starts a new store: fine the first time, a loss after a store
// was made there (a sync tool or a full disk cut it to nothing). Either way there is nothing to
// recover, so the new store starts; a lost one is said in the log.
void Store::noteCreation(bool wasEmptyFile)
{
    const fs::path marker = createdMarkerPath(m_path);
    std::error_code ec;
    if (wasEmptyFile && fs::exists(fs::symlink_status(marker, ec))) {
        std::string since;
        std::getline(std::ifstream(marker), since);
        const std::string line = "the notes store " + m_path.string() +
                                 " was an empty file although a store was created there" +
                                 (since.empty() ? std::string() : " on " + since) +
                                 "; its notes are gone and a new empty store was started";
        if (m_log)
            m_log(line);
        else
            std::fprintf(stderr, "[core] %s\n", line.c_str());
        return;
    }
    if (fs::exists(fs::symlink_status(marker, ec)))
        return;
    const std::time_t now = std::time(nullptr);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::ofstream(marker) << date << "\n";
}

void Store::open(const fs::path& documentsDir)
{
    openFile(databasePath(documentsDir));
}

void Store::openFile(const fs::path& requested)
{
    openFileAt(requested, kSchemaVersion);
}

void Store::openAtVersion(const fs::path& documentsDir, int version)
{
    openFileAt(databasePath(documentsDir), std::clamp(version, 0, kSchemaVersion));
}

void Store::openFileAt(const fs::path& requested, int targetVersion)
{
    close();
    std::error_code ec;
    fs::create_directories(requested.parent_path(), ec);
    if (ec)
        throw CallError("cannot create the data folder " + requested.parent_path().string() +
                        ": " + ec.message());
    // Links in the folders above are the user's (a documents folder kept on another disk); only
    // the store's own files must not be links.
    fs::path path = requested;
    if (const auto folder = fs::canonical(requested.parent_path(), ec); !ec)
        path = folder / requested.filename();
    // SQLite writes wherever a link points; the store and its logs stay regular files.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file(path.string() + suffix);
        if (isSymlink(file))
            throw CallError("The notes store file " + file.string() +
                            " is a symbolic link; the store is only opened as a regular file. "
                            "Nothing was changed. Replace the link with the file itself, then "
                            "retry.");
    }
    const fs::path marker = damageMarkerPath(path);
    if (fs::exists(marker, ec)) {
        std::string detail;
        std::ifstream in(marker);
        std::getline(in, detail);
        throw CallError(damagedStoreMessage(path, detail.empty() ? "found earlier" : detail));
    }
    if (const auto cut = truncation(path))
        throw CallError(damagedStoreMessage(path, *cut));
    const bool wasEmptyFile = fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec;

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = errorOf(db, rc);
        sqlite3_close(db);
        if (isWriteRefusal(rc))
            throw cannotWrite(path, message);
        throw CallError("cannot open the store " + path.string() + ": " + message);
    }
    m_db = db;
    m_path = path;
    m_health.reset(marker);
    try {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 5000);
        checkReadable();
        const int version = schemaVersion();
        if (version > kSchemaVersion)
            throw CallError("The notes store was written by a newer version of the app (schema " +
                            std::to_string(version) + ", this version knows up to " +
                            std::to_string(kSchemaVersion) + "): " + path.string() +
                            ". Nothing was changed. Update the app to open it.");
        checkWritable();
        useWal();
        exec("PRAGMA synchronous=NORMAL;");
        exec("PRAGMA foreign_keys=ON;");
        migrate(targetVersion);
    } catch (...) {
        close();
        throw;
    }
    noteCreation(wasEmptyFile);
}

// Reads the schema and the first entries of every table: a damaged header, schema or table
// root shows here, in time proportional to the number of tables, not to the notes.
void Store::checkReadable()
{
    std::vector<std::string> tables;
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db,
                                    "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                    "sql NOT LIKE 'CREATE VIRTUAL%'",
                                    -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_OK) {
            const std::string message = errorOf(m_db, rc);
            if (StoreHealth::isDamageCode(rc))
                throw CallError(damagedStoreMessage(m_path, message));
            if (isWriteRefusal(rc))
                throw cannotWrite(m_path, message);
            throw CallError("cannot read the store " + m_path.string() + ": " + message);
        }
    }
    for (const auto& table : tables) {
        std::string quoted = "\"";
        for (const char c : table)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        const std::string sql = "SELECT * FROM " + quoted + " LIMIT 1";
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        const std::string message = errorOf(m_db, rc);
        sqlite3_finalize(stmt);
        if (StoreHealth::isDamageCode(rc))
            throw CallError(damagedStoreMessage(m_path, message + " in " + table));
    }
}

// A store that opens and reads but cannot take a write is found now, not at the first save:
// the write happens inside a transaction that is rolled back, so the file stays as it was.
void Store::checkWritable()
{
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        const std::string sql =
            "PRAGMA user_version=" + std::to_string(schemaVersion()) + ";";
        rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
        const std::string message = errorOf(m_db, rc);
        sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        if (StoreHealth::isDamageCode(rc))
            throw CallError(damagedStoreMessage(m_path, message));
        throw cannotWrite(m_path, message);
    }
    const std::string message = errorOf(m_db, rc);
    if (StoreHealth::isDamageCode(rc))
        throw CallError(damagedStoreMessage(m_path, message));
    throw cannotWrite(m_path, message);
}

void Store::useWal()
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL;", -1, &stmt, nullptr);
    std::string mode;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        mode = text ? text : "";
    }
    const std::string message = errorOf(m_db, rc);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        throw cannotWrite(m_path, message);
    // Readers beside the writer and the crash guarantees rest on the log; SQLite answers the
    // mode it kept when it cannot switch.
    if (mode != "wal")
        throw CallError("the notes store cannot use its write-ahead log (journal mode stays \"" +
                        mode + "\"): " + m_path.string());
}

void Store::close()
{
    stopBackgroundCheck();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Store::exec(const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : errorOf(m_db, rc);
        sqlite3_free(error);
        if (StoreHealth::isDamageCode(rc))
            throw CallError(damagedStoreMessage(m_path, message));
        if (isWriteRefusal(rc))
            throw cannotWrite(m_path, message);
        throw CallError("store error: " + message);
    }
}

int Store::schemaVersion()
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA user_version;", -1, &stmt, nullptr);
    int version = 0;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    const std::string message = errorOf(m_db, rc);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) {
        if (StoreHealth::isDamageCode(rc))
            throw CallError(damagedStoreMessage(m_path, message));
        throw CallError("cannot read the schema version of the store " + m_path.string() + ": " +
                        message);
    }
    return version;
}

void Store::migrate(int targetVersion)
{
    const int current = schemaVersion();
    for (int v = current; v < targetVersion; ++v) {
        // Each step commits with its version, so a crash leaves a whole step or none.
        exec("BEGIN IMMEDIATE;");
        try {
            exec(kMigrations[v]);
            exec(("PRAGMA user_version=" + std::to_string(v + 1) + ";").c_str());
            exec("COMMIT;");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void Store::startBackgroundCheck(std::chrono::milliseconds delay)
{
    stopBackgroundCheck();
    {
        std::lock_guard lock(m_checkMutex);
        m_checkStopping = false;
        m_checkDone = false;
    }
    m_checkThread = std::thread([this, delay, path = m_path] {
        std::unique_lock lock(m_checkMutex);
        if (m_checkWake.wait_for(lock, delay, [this] { return m_checkStopping; })) {
            m_checkDone = true;
            m_checkWake.notify_all();
            return;
        }
        // Read-only and not following links: the check never changes the file.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            m_checkDone = true;
            m_checkWake.notify_all();
            return;
        }
        m_checkDb = db;
        lock.unlock();

        std::string problem;
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1);", -1, &stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            const std::string result = text ? text : "";
            if (result != "ok")
                problem = result;
        } else if (StoreHealth::isDamageCode(rc)) {
            problem = sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);

        lock.lock();
        m_checkDb = nullptr;
        sqlite3_close(db);
        if (!problem.empty() && !m_checkStopping)
            m_health.markDamaged(problem);
        m_checkDone = true;
        m_checkWake.notify_all();
    });
}

bool Store::backgroundCheckDone()
{
    std::lock_guard lock(m_checkMutex);
    return m_checkDone;
}

void Store::waitForBackgroundCheck()
{
    std::unique_lock lock(m_checkMutex);
    if (!m_checkThread.joinable())
        return;
    m_checkWake.wait(lock, [this] { return m_checkDone; });
}

void Store::stopBackgroundCheck()
{
    {
        std::lock_guard lock(m_checkMutex);
        m_checkStopping = true;
        if (m_checkDb)
            sqlite3_interrupt(m_checkDb);
    }
    m_checkWake.notify_all();
    if (m_checkThread.joinable())
        m_checkThread.join();
}

} // namespace corelib
