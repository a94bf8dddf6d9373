#pragma once

#include "core_api/publishing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

class SqliteConnection;

namespace publishing {

// The deploy_log table on one connection (inside the caller's transaction).
class DeployLogStore {
public:
    explicit DeployLogStore(SqliteConnection& c) : m_c(c) {}

    void insert(const DeployLogEntry& entry);
    // Replaces the mutable fields of the entry with `entry.id`.
    void update(const DeployLogEntry& entry);
    std::optional<DeployLogEntry> find(const std::string& id);
    // Newest first; every site's entries when `siteId` is absent.
    std::vector<DeployLogEntry> list(std::optional<int32_t> siteId);
    // Keeps the site's `keep` newest entries; answers how many went.
    uint64_t prune(int32_t siteId, uint32_t keep);
    // Entries of the site still in a running status and begun before `beforeMs` read
    // "interrupted"; answers how many.
    uint64_t markInterrupted(int32_t siteId, int64_t beforeMs);
    void removeSite(int32_t siteId);

    static bool isRunningStatus(const std::string& status);

private:
    SqliteConnection& m_c;
};

} // namespace publishing
} // namespace corelib
