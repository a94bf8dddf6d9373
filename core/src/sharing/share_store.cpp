/*
 * Holds the SQL for share records, run on a connection whose transaction the caller controls.
 * Besides lookup, replacement and removal by note, it supports moving tokens out of the table: one
 * method lists rows that still hold a token, another blanks a token once it is kept elsewhere.
 */
#include "sharing/share_store.h"

#include "store/sqlite_connection.h"

namespace corelib {

std::optional<ShareRecord> ShareStore::find(const std::string& noteId) {
    auto stmt = m_c.prepare("SELECT share_id, url, created_at, expires_at, token FROM note_shares "
                            "WHERE note_id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        return std::nullopt;
    // The note id is not selected, so it comes from the argument; result columns count from 0.
    return ShareRecord{noteId,          stmt.text(0),    stmt.text(1),
                       stmt.int64(2),   stmt.int64(3),   stmt.text(4)};
}

// Replaces the whole row, so a record with an empty token also erases a token stored before.
void ShareStore::put(const ShareRecord& record) {
    m_c.prepare("INSERT OR REPLACE INTO note_shares(note_id, share_id, url, created_at, "
                "expires_at, token) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, std::string_view(record.noteId))
        .bind(2, std::string_view(record.shareId))
        .bind(3, std::string_view(record.url))
        .bind(4, record.createdAt)
        .bind(5, record.expiresAt)
        .bind(6, std::string_view(record.token))
        .run();
}

void ShareStore::remove(const std::string& noteId) {
    m_c.prepare("DELETE FROM note_shares WHERE note_id = ?1")
        .bind(1, std::string_view(noteId))
        .run();
}

// Copies the rows out, so the caller can finish reading before it starts to write.
std::vector<ShareRecord> ShareStore::withStoredTokens() {
    auto stmt = m_c.prepare("SELECT note_id, share_id, url, created_at, expires_at, token "
                            "FROM note_shares WHERE token <> ''");
    std::vector<ShareRecord> records;
    while (stmt.step())
        records.push_back(ShareRecord{stmt.text(0), stmt.text(1), stmt.text(2), stmt.int64(3),
                                      stmt.int64(4), stmt.text(5)});
    return records;
}

// The token in the condition guards against a change since it was read: if the row held "a" then
// but holds "b" now, no row matches and "b" stays.
void ShareStore::clearToken(const std::string& noteId, const std::string& token) {
    m_c.prepare("UPDATE note_shares SET token = '' WHERE note_id = ?1 AND token = ?2")
        .bind(1, std::string_view(noteId))
        .bind(2, std::string_view(token))
        .run();
}

} // namespace corelib
