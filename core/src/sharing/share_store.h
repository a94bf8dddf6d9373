#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corelib {

class SqliteConnection;

// The store's migration that adds the share records: one row per shared note, with what the
// sharing service answered (its id, public address, times) and the token it requires to update
// or delete the share. The row goes with its note.
inline constexpr const char* kShareRecordsMigration = R"sql(
CREATE TABLE IF NOT EXISTS note_shares (
    note_id TEXT PRIMARY KEY NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
    share_id TEXT NOT NULL,
    url TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    token TEXT NOT NULL
) WITHOUT ROWID;
)sql";

struct ShareRecord {
    std::string noteId;
    std::string shareId;
    std::string url;
    int64_t createdAt = 0;
    int64_t expiresAt = 0;
    std::string token;
};

// The share records' statements, on one connection inside the caller's transaction.
class ShareStore {
public:
    explicit ShareStore(SqliteConnection& c) : m_c(c) {}

    std::optional<ShareRecord> find(const std::string& noteId);
    // Inserts or replaces the note's record.
    void put(const ShareRecord& record);
    void remove(const std::string& noteId);

private:
    SqliteConnection& m_c;
};

} // namespace corelib
