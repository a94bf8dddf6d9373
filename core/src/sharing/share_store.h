#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

class SqliteConnection;

// The store's migration that adds the share records: one row per shared note, with what the
// sharing service answered (its id, public address, times). The token the service requires to
// update or delete the share lives in the system's credential store; `token` is empty, except
// in rows written before that, until the sharing module moves them out. The row goes with its
// note.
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
    // Empty once the token is in the credential store.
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

    // Rows that still hold their token in the clear.
    std::vector<ShareRecord> withStoredTokens();
    // Blanks the row's token if it still is `token`.
    void clearToken(const std::string& noteId, const std::string& token);

private:
    SqliteConnection& m_c;
};

} // namespace corelib
