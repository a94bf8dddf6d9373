/*
 * Wraps the SQL on the spaces table, preparing a fresh statement for each call on the connection
 * it was given. Lookups step through rows and copy them out; changes to an existing row find it by
 * id, and rename and remove report whether one was there.
 */
#include "spaces/spaces_store.h"

#include "store/sqlite_connection.h"

namespace corelib {

std::vector<std::string> SpacesStore::ids() {
    auto stmt = m_c.prepare("SELECT id FROM spaces");
    std::vector<std::string> out;
    while (stmt.step())
        out.push_back(stmt.text(0));
    return out;
}

bool SpacesStore::exists(const std::string& spaceId) {
    auto stmt = m_c.prepare("SELECT 1 FROM spaces WHERE id = ?1");
    stmt.bind(1, std::string_view(spaceId));
    return stmt.step();
}

std::map<std::string, std::string> SpacesStore::names() {
    auto stmt = m_c.prepare("SELECT id, name FROM spaces");
    std::map<std::string, std::string> out;
    while (stmt.step())
        out.emplace(stmt.text(0), stmt.text(1));
    return out;
}

std::vector<SpaceItem> SpacesStore::inOrder() {
    // created_at and then id settle equal positions, so the order stays the same from one call to
    // the next.
    auto stmt = m_c.prepare("SELECT id, name FROM spaces ORDER BY position, created_at, id");
    std::vector<SpaceItem> out;
    while (stmt.step())
        out.push_back(SpaceItem{stmt.text(0), stmt.text(1)});
    return out;
}

// Puts the new space last: one past the highest position, so 0, 1, 4 gives 5, and an empty table
// gives -1 + 1 = 0.
void SpacesStore::insert(const std::string& id, const std::string& name,
                         const std::string& createdAt) {
    m_c.prepare("INSERT INTO spaces(id, name, position, created_at) "
                "VALUES(?1, ?2, (SELECT COALESCE(MAX(position), -1) + 1 FROM spaces), ?3)")
        .bind(1, std::string_view(id))
        .bind(2, std::string_view(name))
        .bind(3, std::string_view(createdAt))
        .run();
}

bool SpacesStore::rename(const std::string& id, const std::string& name) {
    m_c.prepare("UPDATE spaces SET name = ?2 WHERE id = ?1")
        .bind(1, std::string_view(id))
        .bind(2, std::string_view(name))
        .run();
    // SQLite counts matched rows even if the name was the same already, so false means no such id.
    // The count belongs to the latest change on this connection, so it must be read before another
    // one runs.
    return sqlite3_changes(m_c.db()) > 0;
}

bool SpacesStore::remove(const std::string& id) {
    m_c.prepare("DELETE FROM spaces WHERE id = ?1").bind(1, std::string_view(id)).run();
    // Counts the deleted space alone; rows altered by the foreign key action are not included.
    return sqlite3_changes(m_c.db()) > 0;
}

void SpacesStore::setPosition(const std::string& id, int64_t position) {
    m_c.prepare("UPDATE spaces SET position = ?2 WHERE id = ?1")
        .bind(1, std::string_view(id))
        .bind(2, position)
        .run();
}

} // namespace corelib
