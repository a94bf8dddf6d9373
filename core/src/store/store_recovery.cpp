#include "store/store_recovery.h"

#include "notes/notes_schema.h"
#include "store/store.h"
#include "wire.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace corelib {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (const char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

struct Table {
    std::string name;
    std::vector<std::string> columns;
    // What rows are read in order of, and skipped ahead by past a damaged page.
    std::string key;
};

// The tables of the new store worth copying, in creation order (parents before children).
std::vector<Table> copiedTables(sqlite3* db) {
    std::vector<std::string> virtualTables;
    std::vector<Table> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const auto* sqlText = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        const std::string sql = sqlText ? sqlText : "";
        if (sql.rfind("CREATE VIRTUAL", 0) == 0) {
            virtualTables.push_back(name);
            continue;
        }
        if (name.rfind("sqlite_", 0) == 0 ||
            std::any_of(std::begin(kNotesDerivedTables), std::end(kNotesDerivedTables),
                        [&](const char* derived) { return name == derived; }) ||
            std::any_of(virtualTables.begin(), virtualTables.end(), [&](const std::string& v) {
                return name.rfind(v + "_", 0) == 0;
            }))
            continue;
        Table table{name, {}, "rowid"};
        const bool withoutRowid = sql.find("WITHOUT ROWID") != std::string::npos;
        sqlite3_stmt* info = nullptr;
        sqlite3_prepare_v2(db, ("PRAGMA table_info(" + quoted(name) + ")").c_str(), -1, &info,
                           nullptr);
        while (sqlite3_step(info) == SQLITE_ROW) {
            const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
            table.columns.push_back(column);
            if (withoutRowid && sqlite3_column_int(info, 5) == 1)
                table.key = column;
        }
        sqlite3_finalize(info);
        tables.push_back(std::move(table));
    }
    sqlite3_finalize(stmt);
    return tables;
}

// Copies what can be read of `table`; past a page that cannot be read, skips ahead by a growing
// distance in key order until rows read again, so one damaged page costs only its own rows.
void copyTable(sqlite3* from, sqlite3* to, const Table& table, StoreRecovery& result) {
    std::string columns;
    std::string params;
    for (size_t k = 0; k < table.columns.size(); ++k) {
        columns += (k ? ", " : "") + quoted(table.columns[k]);
        params += (k ? ", ?" : "?") + std::to_string(k + 1);
    }
    const std::string read = "SELECT " + quoted(table.key) + ", " + columns + " FROM " +
                             quoted(table.name) + " WHERE " + quoted(table.key) + " > ?1 ORDER BY " +
                             quoted(table.key);
    const std::string write =
        "INSERT OR IGNORE INTO " + quoted(table.name) + "(" + columns + ") VALUES(" + params + ")";
    sqlite3_stmt* source = nullptr;
    sqlite3_stmt* target = nullptr;
    if (sqlite3_prepare_v2(from, read.c_str(), -1, &source, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(to, write.c_str(), -1, &target, nullptr) != SQLITE_OK) {
        sqlite3_finalize(source);
        sqlite3_finalize(target);
        return; // the table itself cannot be read: nothing of it is recovered
    }
    int64_t last = INT64_MIN;
    int64_t jump = 0;
    sqlite3_bind_int64(source, 1, last);
    while (true) {
        const int rc = sqlite3_step(source);
        if (rc == SQLITE_ROW) {
            jump = 0;
            last = sqlite3_column_int64(source, 0);
            for (int k = 0; k < int(table.columns.size()); ++k)
                sqlite3_bind_value(target, k + 1, sqlite3_column_value(source, k + 1));
            if (sqlite3_step(target) == SQLITE_DONE)
                ++result.rowsCopied;
            else
                ++result.rowsSkipped;
            sqlite3_reset(target);
            continue;
        }
        // The end, or nothing past the last skip: rows between the damage and that point, if
        // any, stay in the kept file.
        if (rc == SQLITE_DONE)
            break;
        // Unreadable here: try again further on.
        jump = jump == 0 ? 1 : jump * 2;
        if (jump > (int64_t(1) << 40) || last > INT64_MAX - jump)
            break;
        sqlite3_reset(source);
        sqlite3_bind_int64(source, 1, last == INT64_MIN ? jump : last + jump);
    }
    sqlite3_finalize(source);
    sqlite3_finalize(target);
}

std::string stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

// Gives `from` the second name `to`; a copy where the file system has no links.
void keepAs(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to, ec);
    if (ec)
        throw CallError("cannot keep the damaged store as " + to.string() + ": " + ec.message());
}

void removeWithLog(const fs::path& path) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(path.string() + suffix), ec);
}

} // namespace

StoreRecovery recoverStore(const fs::path& documentsDir) {
    const fs::path path = Store::databasePath(documentsDir);
    std::error_code ec;
    if (fs::is_symlink(path, ec))
        throw CallError("The notes store file " + path.string() +
                        " is a symbolic link; it is not recovered.");
    if (!fs::exists(path, ec))
        throw CallError("there is no notes store to recover at " + path.string());
    const fs::path building(path.string() + ".recovering");
    removeWithLog(building);

    StoreRecovery result;
    {
        Store fresh;
        fresh.openFile(building);
        // Read-only: closing it never writes its log back into the damaged file.
        sqlite3* damaged = nullptr;
        if (sqlite3_open_v2(path.c_str(), &damaged, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            const std::string message = damaged ? sqlite3_errmsg(damaged) : "cannot open";
            sqlite3_close(damaged);
            fresh.close();
            removeWithLog(building);
            throw CallError("cannot read the damaged store " + path.string() + ": " + message);
        }
        // Links are repaired after the copy, so a row whose parent was lost is not lost with it.
        sqlite3_exec(fresh.db(), "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;", nullptr, nullptr,
                     nullptr);
        for (const auto& table : copiedTables(fresh.db()))
            copyTable(damaged, fresh.db(), table, result);
        sqlite3_close(damaged);
        char* error = nullptr;
        if (sqlite3_exec(fresh.db(), kNotesRecoveryRepairSql, nullptr, nullptr, &error) !=
                SQLITE_OK ||
            sqlite3_exec(fresh.db(), "COMMIT;", nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            fresh.close();
            removeWithLog(building);
            throw CallError("cannot write the recovered store: " + message);
        }
        sqlite3_exec(fresh.db(), "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(fresh.db(), "SELECT COUNT(*) FROM notes", -1, &count, nullptr);
        if (count && sqlite3_step(count) == SQLITE_ROW)
            result.notes = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        fresh.close(); // its log is folded in and removed
    }

    // The damaged file and its log get a second name first, so no step below can lose them.
    result.keptAs = path.parent_path() / ("core.damaged-" + stamp() + ".sqlite3");
    for (int k = 1; fs::exists(result.keptAs, ec); ++k)
        result.keptAs =
            path.parent_path() / ("core.damaged-" + stamp() + "-" + std::to_string(k) + ".sqlite3");
    keepAs(path, result.keptAs);
    const fs::path wal(path.string() + "-wal");
    if (fs::exists(wal, ec))
        keepAs(wal, fs::path(result.keptAs.string() + "-wal"));
    fs::remove(wal, ec);
    fs::remove(fs::path(path.string() + "-shm"), ec);
    fs::rename(building, path, ec);
    if (ec)
        throw CallError("cannot put the recovered store in place of " + path.string() + ": " +
                        ec.message() + "; it is at " + building.string());
    fs::remove(Store::damageMarkerPath(path), ec);
    // The store at `path` was made long ago; the building file's own mark goes.
    fs::remove(Store::createdMarkerPath(building), ec);
    return result;
}

} // namespace corelib
