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

} // namespace corelib
