#pragma once

#include <optional>
#include <string>

namespace corelib {

class SqliteConnection;

// The store's key-value facts (core_meta), inside the caller's transaction.
class MetaStore {
public:
    explicit MetaStore(SqliteConnection& c) : m_c(c) {}

    std::optional<std::string> get(const std::string& key);
    void set(const std::string& key, const std::string& value);
    void remove(const std::string& key);

private:
    SqliteConnection& m_c;
};

} // namespace corelib
