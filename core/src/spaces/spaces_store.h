#pragma once

#include "core_api/spaces.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corelib {

class SqliteConnection;

// The spaces table's statements, on one connection inside the caller's transaction.
class SpacesStore {
public:
    explicit SpacesStore(SqliteConnection& c) : m_c(c) {}

    std::vector<std::string> ids();
    bool exists(const std::string& spaceId);
    // Identifier to name, for list rows.
    std::map<std::string, std::string> names();
    std::vector<SpaceItem> inOrder();
    void insert(const std::string& id, const std::string& name, const std::string& createdAt);
    bool rename(const std::string& id, const std::string& name);
    // Its notes go to the inbox (the foreign key sets their space to none).
    bool remove(const std::string& id);
    void setPosition(const std::string& id, int64_t position);

private:
    SqliteConnection& m_c;
};

} // namespace corelib
