#include "store/store.h"

#include "notes/notes_schema.h"
#include "wire.h"

namespace corelib {

namespace {
// Each entry moves the schema from its index to the next version. Append only.
const char* const kMigrations[] = {
    // 1: the store's own key-value facts.
    "CREATE TABLE core_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 2: notes, their versions, spaces, tags and the search index.
    notesSchemaMigration(),
};
constexpr int kSchemaVersion = int(sizeof(kMigrations) / sizeof(kMigrations[0]));
} // namespace

Store::~Store()
{
    close();
}

std::filesystem::path Store::databasePath(const std::filesystem::path& documentsDir)
{
    return documentsDir / "data" / "core.sqlite3";
}

void Store::open(const std::filesystem::path& documentsDir)
{
    close();
    const auto path = databasePath(documentsDir);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        throw CallError("cannot create the data folder " + path.parent_path().string() + ": " +
                        ec.message());
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw CallError("cannot open the store " + path.string() + ": " + message);
    }
    m_db = db;
    m_path = path;
    try {
        sqlite3_busy_timeout(m_db, 5000);
        exec("PRAGMA journal_mode=WAL;");
        exec("PRAGMA synchronous=NORMAL;");
        exec("PRAGMA foreign_keys=ON;");
        migrate();
    } catch (...) {
        close();
        throw;
    }
}

void Store::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Store::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw CallError("store error: " + message);
    }
}

int Store::schemaVersion()
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(m_db, "PRAGMA user_version;", -1, &stmt, nullptr);
    int version = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}

void Store::migrate()
{
    const int current = schemaVersion();
    if (current > kSchemaVersion)
        throw CallError("the store was written by a newer version (schema " +
                        std::to_string(current) + ")");
    for (int v = current; v < kSchemaVersion; ++v) {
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

} // namespace corelib
