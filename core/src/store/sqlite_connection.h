#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corelib {

class SqliteConnection;
class StoreHealth;

// A cached prepared statement in use: bound, stepped, then reset when it goes out of scope so
// the next user finds it clean.
class Statement {
public:
    // `inUse` is the cache's mark for a cached statement, null for one of its own.
    Statement(SqliteConnection& connection, sqlite3_stmt* stmt, bool* inUse)
        : m_connection(&connection), m_stmt(stmt), m_inUse(inUse) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept
        : m_connection(other.m_connection), m_stmt(other.m_stmt), m_inUse(other.m_inUse) {
        other.m_stmt = nullptr;
    }

    // Back to the start with no values bound, for another round.
    void reset();

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bindNull(int index);
    // A long text that stays alive and unchanged until the statement is reset (a note's body):
    // bound in place instead of copied first.
    Statement& bindInPlace(int index, std::string_view value);
    // Bytes stored as a blob.
    Statement& bindBlob(int index, std::string_view bytes);
    // A pointer for an SQL function that asks for one of `type` (it stays the caller's).
    Statement& bindPointer(int index, void* pointer, const char* type);

    // One step: true for a row, false when done; a CallError on failure.
    bool step();
    // Steps to the end, for statements that return nothing.
    void run();

    int64_t int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string text(int column) const;
    std::optional<std::string> optText(int column) const;
    // The column's bytes in place, valid until the next step or reset: for comparing or
    // appending a long value without a copy of its own.
    std::string_view view(int column) const;

private:
    SqliteConnection* m_connection;
    sqlite3_stmt* m_stmt;
    bool* m_inUse;
};

// One SQLite connection with a cache of prepared statements. Not thread-safe: one thread uses it
// at a time (the writer under the store's write lock, a reader while it holds it from the pool).
class SqliteConnection {
public:
    // Takes ownership of `db` when `owned`. A statement that finds the file damaged reports it
    // to `health`.
    SqliteConnection(sqlite3* db, bool owned, StoreHealth* health = nullptr)
        : m_db(db), m_owned(owned), m_health(health) {}
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* db() const { return m_db; }
    // The statement for `sql`, prepared once per connection; a statement of its own when the
    // cached one is in use further up the stack.
    Statement prepare(const std::string& sql);
    void exec(const char* sql);
    [[noreturn]] void fail(const char* what) const;

private:
    [[noreturn]] void fail(int code, const std::string& what, const std::string& message) const;

    sqlite3* m_db;
    bool m_owned;
    StoreHealth* m_health;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    std::unordered_map<std::string, Cached> m_cache;
    friend class Statement;
};

// A transaction on a connection that rolls back unless committed.
class Transaction {
public:
    // `immediate` takes the write lock at once (writers); readers use a deferred read snapshot.
    Transaction(SqliteConnection& connection, bool immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    SqliteConnection& m_connection;
    bool m_open = true;
};

} // namespace corelib
