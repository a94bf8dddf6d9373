/*
 * Keeps site records in the publish_sites table, one prepared statement per call on the store's
 * connection. Both reads share one column list and one row reader, while the writes bind their own
 * numbered parameters. Callers supply the timestamps, and the database supplies the id of a new
 * row.
 */
#include "publishing/publish_sites_store.h"

#include "store/sqlite_connection.h"

namespace corelib::publishing {

namespace {

// The column order is a contract with readSite, which reads by position: a column added or moved
// here must change there too.
const char* const kSelectSite =
    "SELECT id, title, space_id, theme, content_tag_root, config_json, created_ms, updated_ms "
    "FROM publish_sites";

SiteRecord readSite(const Statement& row) {
    SiteRecord site;
    site.detail.id = int32_t(row.int64(0));
    site.detail.title = row.text(1);
    site.detail.spaceId = row.text(2);
    site.detail.theme = row.text(3);
    site.detail.contentTagRoot = row.optText(4);
    site.detail.configJson = row.text(5);
    site.createdMs = row.int64(6);
    site.updatedMs = row.int64(7);
    return site;
}

} // namespace

// Carries everything but configJson, so a list doesn't include each site's configuration.
PublishSiteListItem SiteRecord::item() const {
    return {detail.id, detail.title, detail.spaceId, detail.theme, detail.contentTagRoot,
            createdMs, updatedMs};
}

std::vector<SiteRecord> PublishSitesStore::all() {
    auto rows = m_c.prepare(std::string(kSelectSite) + " ORDER BY id");
    std::vector<SiteRecord> out;
    while (rows.step())
        out.push_back(readSite(rows));
    return out;
}

// Gives nullopt when no row has this id.
std::optional<SiteRecord> PublishSitesStore::find(int32_t id) {
    auto row = m_c.prepare(std::string(kSelectSite) + " WHERE id = ?1");
    row.bind(1, int64_t(id));
    if (!row.step())
        return std::nullopt;
    return readSite(row);
}

// Ignores site.detail.id and returns the new row's id; the caller's record is left unchanged.
int32_t PublishSitesStore::insert(const SiteRecord& site) {
    auto insert = m_c.prepare(
        "INSERT INTO publish_sites(title, space_id, theme, content_tag_root, config_json, "
        "created_ms, updated_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, std::string_view(site.detail.title))
        .bind(2, std::string_view(site.detail.spaceId))
        .bind(3, std::string_view(site.detail.theme))
        .bind(4, site.detail.contentTagRoot)
        .bind(5, std::string_view(site.detail.configJson))
        .bind(6, site.createdMs)
        .bind(7, site.updatedMs);
    insert.run();
    // The row id belongs to the connection, so it must be read before another insert runs on it.
    return int32_t(sqlite3_last_insert_rowid(m_c.db()));
}

// Matches on the id and leaves created_ms as stored, whatever site.createdMs holds. In this
// statement ?1 is the id, so the other fields bind from ?2, unlike in insert.
bool PublishSitesStore::update(const SiteRecord& site) {
    auto change = m_c.prepare(
        "UPDATE publish_sites SET title = ?2, space_id = ?3, theme = ?4, content_tag_root = ?5, "
        "config_json = ?6, updated_ms = ?7 WHERE id = ?1");
    change.bind(1, int64_t(site.detail.id))
        .bind(2, std::string_view(site.detail.title))
        .bind(3, std::string_view(site.detail.spaceId))
        .bind(4, std::string_view(site.detail.theme))
        .bind(5, site.detail.contentTagRoot)
        .bind(6, std::string_view(site.detail.configJson))
        .bind(7, site.updatedMs);
    change.run();
    // SQLite counts matched rows even if the values were already the same, so false means that no
    // row has this id.
    return sqlite3_changes(m_c.db()) > 0;
}

bool PublishSitesStore::remove(int32_t id) {
    auto erase = m_c.prepare("DELETE FROM publish_sites WHERE id = ?1");
    erase.bind(1, int64_t(id));
    erase.run();
    // False when there was no such row to delete.
    return sqlite3_changes(m_c.db()) > 0;
}

} // namespace corelib::publishing
