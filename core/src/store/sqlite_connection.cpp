#include "store/sqlite_connection.h"

#include "store/store_health.h"
#include "wire.h"

namespace corelib {

Statement::~Statement() {
    if (!m_stmt)
        return;
    if (m_inUse) {
        reset();
        *m_inUse = false;
    } else {
        sqlite3_finalize(m_stmt);
    }
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Statement& Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_connection->fail("bind");
    return *this;
}

Statement& Statement::bindPointer(int index, void* pointer, const char* type) {
    if (sqlite3_bind_pointer(m_stmt, index, pointer, type, nullptr) != SQLITE_OK)
        m_connection->fail("bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    if (sqlite3_bind_text(m_stmt, index, value.data(), int(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        m_connection->fail("bind");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

Statement& Statement::bindInPlace(int index, std::string_view value) {
    if (sqlite3_bind_text(m_stmt, index, value.data(), int(value.size()), SQLITE_STATIC) !=
        SQLITE_OK)
        m_connection->fail("bind");
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob(m_stmt, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        m_connection->fail("bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_connection->fail("bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection->fail("step");
}

void Statement::run() {
    while (step()) {
    }
}

std::string Statement::text(int column) const {
    // The type first: a failed conversion leaves the value NULL.
    const int type = sqlite3_column_type(m_stmt, column);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!p) {
        // Null only for a NULL value, or when the text could not be made (out of memory): an
        // empty text then would be taken for the real one and written back.
        if (type != SQLITE_NULL)
            m_connection->fail(SQLITE_NOMEM, "read", "out of memory reading a text column");
        return {};
    }
    return std::string(p, size_t(sqlite3_column_bytes(m_stmt, column)));
}

std::string_view Statement::view(int column) const {
    const int type = sqlite3_column_type(m_stmt, column);
    const void* p = type == SQLITE_BLOB ? sqlite3_column_blob(m_stmt, column)
                                        : sqlite3_column_text(m_stmt, column);
    if (!p) {
        // An empty blob reads as null too; an empty text does not.
        if (type != SQLITE_NULL && type != SQLITE_BLOB)
            m_connection->fail(SQLITE_NOMEM, "read", "out of memory reading a column");
        return {};
    }
    return {static_cast<const char*>(p), size_t(sqlite3_column_bytes(m_stmt, column))};
}

std::optional<std::string> Statement::optText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

SqliteConnection::~SqliteConnection() {
    for (auto& [sql, cached] : m_cache)
        sqlite3_finalize(cached.stmt);
    if (m_owned && m_db)
        sqlite3_close_v2(m_db);
}

Statement SqliteConnection::prepare(const std::string& sql) {
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && it->second.inUse) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            fail("prepare");
        return Statement(*this, stmt, nullptr);
    }
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK)
            fail("prepare");
        it = m_cache.emplace(sql, Cached{stmt, false}).first;
    }
    it->second.inUse = true;
    return Statement(*this, it->second.stmt, &it->second.inUse);
}

void SqliteConnection::exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(m_db);
        sqlite3_free(error);
        fail(rc, "", message);
    }
}

void SqliteConnection::fail(const char* what) const {
    fail(sqlite3_extended_errcode(m_db), what, sqlite3_errmsg(m_db));
}

void SqliteConnection::fail(int code, const std::string& what,
                            const std::string& message) const {
    if (StoreHealth::isDamageCode(code)) {
        if (m_health)
            m_health->markDamaged(message);
        const char* file = sqlite3_db_filename(m_db, "main");
        throw CallError(damagedStoreMessage(file ? file : "", message));
    }
    throw CallError("store error" + (what.empty() ? std::string() : " (" + what + ")") + ": " +
                    message);
}

Transaction::Transaction(SqliteConnection& connection, bool immediate) : m_connection(connection) {
    m_connection.exec(immediate ? "BEGIN IMMEDIATE;" : "BEGIN;");
}

Transaction::~Transaction() {
    if (m_open)
        sqlite3_exec(m_connection.db(), "ROLLBACK;", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    m_connection.exec("COMMIT;");
    m_open = false;
}

} // namespace corelib
