#pragma once

#include "core_api/publishing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

class SqliteConnection;

namespace publishing {

// A stored site, whole.
struct SiteRecord {
    PublishSiteDetail detail;
    int64_t createdMs = 0;
    int64_t updatedMs = 0;

    PublishSiteListItem item() const;
};

// The publish_sites table on one connection (inside the caller's transaction).
class PublishSitesStore {
public:
    explicit PublishSitesStore(SqliteConnection& c) : m_c(c) {}

    std::vector<SiteRecord> all();
    std::optional<SiteRecord> find(int32_t id);
    // The new site's id. `site.detail.id` is ignored.
    int32_t insert(const SiteRecord& site);
    // False when there is no such site; createdMs is left as stored.
    bool update(const SiteRecord& site);
    bool remove(int32_t id);

private:
    SqliteConnection& m_c;
};

} // namespace publishing
} // namespace corelib
