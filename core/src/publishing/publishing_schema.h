#pragma once

namespace corelib {

// The publish sites, added by a step of the store's schema. space_id '' is the inbox; a space
// deleted later leaves its sites naming it (they then publish nothing).
inline constexpr const char* kPublishingSchemaSql = R"sql(
CREATE TABLE publish_sites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    space_id TEXT NOT NULL,
    theme TEXT NOT NULL,
    content_tag_root TEXT,
    config_json TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
)sql";

// The deploy history, one row per run, added by the step after the sites. status is "preparing",
// "uploading" or "deploying" while a run goes, then "success", "failed" or "interrupted". Deleting
// a site deletes its rows.
inline constexpr const char* kDeployLogSchemaSql = R"sql(
CREATE TABLE deploy_log (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    site_id INTEGER NOT NULL,
    platform TEXT NOT NULL,
    remote_site_label TEXT NOT NULL,
    remote_site_id TEXT NOT NULL,
    status TEXT NOT NULL,
    deploy_url TEXT NOT NULL DEFAULT '',
    error_message TEXT NOT NULL DEFAULT '',
    duration_ms INTEGER NOT NULL DEFAULT 0,
    dist_bytes INTEGER NOT NULL DEFAULT 0,
    timestamp_ms INTEGER NOT NULL
);
CREATE INDEX deploy_log_by_site ON deploy_log(site_id, timestamp_ms DESC, seq DESC);
)sql";

} // namespace corelib
