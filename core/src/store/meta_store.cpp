/*
 * Reads and writes single string values by key in core_meta. An absent key reads as nullopt, which
 * stays distinct from a stored empty string; setting a key again replaces its value, and removing
 * an absent one changes nothing.
 */
#include "store/meta_store.h"

#include "store/sqlite_connection.h"

namespace corelib {

std::optional<std::string> MetaStore::get(const std::string& key) {
    auto stmt = m_c.prepare("SELECT value FROM core_meta WHERE key = ?1");
    stmt.bind(1, std::string_view(key));
    if (stmt.step())
        return stmt.text(0);
    return std::nullopt;
}

void MetaStore::set(const std::string& key, const std::string& value) {
    m_c.prepare("INSERT OR REPLACE INTO core_meta(key, value) VALUES(?1, ?2)")
        .bind(1, std::string_view(key))
        .bind(2, std::string_view(value))
        .run();
}

void MetaStore::remove(const std::string& key) {
    m_c.prepare("DELETE FROM core_meta WHERE key = ?1").bind(1, std::string_view(key)).run();
}

} // namespace corelib
