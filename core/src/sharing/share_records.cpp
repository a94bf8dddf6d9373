/*
 * Reads, writes and deletes a note's share row in note_shares through a NotesStore, with each
 * function running its single statement inside one read or write call of the store.
 */
#include "sharing/share_records.h"

#include "notes/notes_store.h"
#include "notes/sqlite_connection.h"

namespace corelib {

// Answers nullopt when the note has no row. Bound parameters count from 1 but result columns from
// 0, so the indexes below follow the order of the SELECT list.
std::optional<ShareRecord> readShareRecord(NotesStore& store, const std::string& noteId) {
    return store.read([&](NotesQueries& q) -> std::optional<ShareRecord> {
        Statement s = q.connection().prepare(
            "SELECT share_id, url, created_at, expires_at, token FROM note_shares "
            "WHERE note_id = ?1");
        s.bind(1, std::string_view(noteId));
        if (!s.step())
            return std::nullopt;
        return ShareRecord{noteId, s.text(0), s.text(1), s.int64(2), s.int64(3), s.text(4)};
    });
}

// A second write for the same note replaces the whole row, so the record must carry every value
// that should survive, the token included.
void writeShareRecord(NotesStore& store, const ShareRecord& record) {
    store.write([&](NotesQueries& q) {
        q.connection()
            .prepare("INSERT OR REPLACE INTO note_shares(note_id, share_id, url, created_at, "
                     "expires_at, token) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, std::string_view(record.noteId))
            .bind(2, std::string_view(record.shareId))
            .bind(3, std::string_view(record.url))
            .bind(4, record.createdAt)
            .bind(5, record.expiresAt)
            .bind(6, std::string_view(record.token))
            .run();
    });
}

// Deleting for a note without a row matches nothing and changes nothing.
void removeShareRecord(NotesStore& store, const std::string& noteId) {
    store.write([&](NotesQueries& q) {
        q.connection().prepare("DELETE FROM note_shares WHERE note_id = ?1").bind(1, std::string_view(noteId)).run();
    });
}

} // namespace corelib
