#include "publishing/deploy/deploy_log_store.h"

#include "store/sqlite_connection.h"

namespace corelib::publishing {

namespace {

const char* const kSelect =
    "SELECT id, site_id, platform, remote_site_label, remote_site_id, status, deploy_url, "
    "error_message, duration_ms, dist_bytes, timestamp_ms FROM deploy_log";
const char* const kNewestFirst = " ORDER BY timestamp_ms DESC, seq DESC";
// What a run that has not ended can be in; everything else is final.
const char* const kFinalStatuses = "('success', 'failed', 'interrupted')";

DeployLogEntry readEntry(const Statement& row) {
    DeployLogEntry e;
    e.id = row.text(0);
    e.siteId = int32_t(row.int64(1));
    e.platform = row.text(2);
    e.remoteSiteLabel = row.text(3);
    e.remoteSiteId = row.text(4);
    e.status = row.text(5);
    e.deployUrl = row.text(6);
    e.errorMessage = row.text(7);
    e.durationMs = row.int64(8);
    e.distBytes = row.int64(9);
    e.timestampMs = row.int64(10);
    return e;
}

} // namespace

bool DeployLogStore::isRunningStatus(const std::string& status) {
    return status != "success" && status != "failed" && status != "interrupted";
}

void DeployLogStore::insert(const DeployLogEntry& e) {
    auto insert = m_c.prepare(
        "INSERT INTO deploy_log(id, site_id, platform, remote_site_label, remote_site_id, status, "
        "deploy_url, error_message, duration_ms, dist_bytes, timestamp_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    insert.bind(1, std::string_view(e.id))
        .bind(2, int64_t(e.siteId))
        .bind(3, std::string_view(e.platform))
        .bind(4, std::string_view(e.remoteSiteLabel))
        .bind(5, std::string_view(e.remoteSiteId))
        .bind(6, std::string_view(e.status))
        .bind(7, std::string_view(e.deployUrl))
        .bind(8, std::string_view(e.errorMessage))
        .bind(9, e.durationMs)
        .bind(10, e.distBytes)
        .bind(11, e.timestampMs);
    insert.run();
}

void DeployLogStore::update(const DeployLogEntry& e) {
    auto change = m_c.prepare(
        "UPDATE deploy_log SET remote_site_label = ?2, status = ?3, deploy_url = ?4, "
        "error_message = ?5, duration_ms = ?6, dist_bytes = ?7 WHERE id = ?1");
    change.bind(1, std::string_view(e.id))
        .bind(2, std::string_view(e.remoteSiteLabel))
        .bind(3, std::string_view(e.status))
        .bind(4, std::string_view(e.deployUrl))
        .bind(5, std::string_view(e.errorMessage))
        .bind(6, e.durationMs)
        .bind(7, e.distBytes);
    change.run();
}

std::optional<DeployLogEntry> DeployLogStore::find(const std::string& id) {
    auto row = m_c.prepare(std::string(kSelect) + " WHERE id = ?1");
    row.bind(1, std::string_view(id));
    if (!row.step())
        return std::nullopt;
    return readEntry(row);
}

std::vector<DeployLogEntry> DeployLogStore::list(std::optional<int32_t> siteId) {
    auto rows = siteId ? m_c.prepare(std::string(kSelect) + " WHERE site_id = ?1" + kNewestFirst)
                       : m_c.prepare(std::string(kSelect) + kNewestFirst);
    if (siteId)
        rows.bind(1, int64_t(*siteId));
    std::vector<DeployLogEntry> out;
    while (rows.step())
        out.push_back(readEntry(rows));
    return out;
}

uint64_t DeployLogStore::prune(int32_t siteId, uint32_t keep) {
    auto drop = m_c.prepare(
        "DELETE FROM deploy_log WHERE site_id = ?1 AND seq NOT IN (SELECT seq FROM deploy_log "
        "WHERE site_id = ?1" + std::string(kNewestFirst) + " LIMIT ?2)");
    drop.bind(1, int64_t(siteId)).bind(2, int64_t(keep));
    drop.run();
    return uint64_t(sqlite3_changes(m_c.db()));
}

uint64_t DeployLogStore::markInterrupted(int32_t siteId, int64_t beforeMs) {
    auto mark = m_c.prepare(
        "UPDATE deploy_log SET status = 'interrupted' WHERE site_id = ?1 AND timestamp_ms < ?2 "
        "AND status NOT IN " + std::string(kFinalStatuses));
    mark.bind(1, int64_t(siteId)).bind(2, beforeMs);
    mark.run();
    return uint64_t(sqlite3_changes(m_c.db()));
}

void DeployLogStore::removeSite(int32_t siteId) {
    auto drop = m_c.prepare("DELETE FROM deploy_log WHERE site_id = ?1");
    drop.bind(1, int64_t(siteId));
    drop.run();
}

} // namespace corelib::publishing
