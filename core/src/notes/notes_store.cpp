/*
 * Reads and writes notes as rows of several tables: list columns in notes, long text in
 * note_bodies, and replaced texts in note_versions. A note is found by its id, and most writes
 * then go by its row number, seq. Keeping the old text on a save takes an order: stored reads it,
 * insertVersion files it, and only then may update overwrite it in place. Long version texts are
 * cut into blocks shared among one note's versions, and versionText joins them again. No method
 * opens a transaction, so the steps of a save hold together only inside the caller's.
 */
#include "notes/notes_store.h"

#include "notes/note_rows.h"
#include "notes/search_store.h"
#include "store/sqlite_connection.h"
#include "wire.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace corelib {

namespace {

// Where a version's text is cut into blocks. A cut falls where a hash of the 64 bytes before it
// says so, about every 4 KiB, never within 1 KiB of the cut before, at the latest after 32 KiB,
// and between characters. It depends on nothing further back, so an edit changes the blocks
// around it only: the text before and after it is cut as it was.
std::vector<std::string_view> versionBlocks(std::string_view text) {
    // The minimum also makes the hash sound: it restarts at 0 with each block, but by 1024 bytes
    // the 64 that still count have all been read, so a cut does not depend on where the block
    // began.
    constexpr size_t kMinBlock = 1024;
    constexpr size_t kMaxBlock = 32768;
    // The hash's top bits: its low bits follow only the last few bytes.
    constexpr uint64_t kCutMask = uint64_t(0xFFF) << 52;
    // Built once, at the first call. Other values would move the cuts, so new versions would share
    // few blocks with stored ones; old versions would still read back, as they list block ids.
    static const auto gear = [] {
        std::array<uint64_t, 256> table{};
        uint64_t state = 0x243F6A8885A308D3ull; // splitmix64, fixed so stores agree
        for (auto& value : table) {
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            value = z ^ (z >> 31);
        }
        return table;
    }();
    const auto continuation = [&](size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t cut = std::min(text.size(), start + kMaxBlock);
        uint64_t hash = 0;
        for (size_t at = start; at < cut; ++at) {
            // Each step shifts older bytes one bit up, so a byte's share has left the 64-bit sum
            // after 64 more bytes.
            hash = (hash << 1) + gear[static_cast<unsigned char>(text[at])];
            if (at + 1 - start >= kMinBlock && (hash & kCutMask) == 0) {
                cut = at + 1;
                break;
            }
        }
        // Moves a cut inside a UTF-8 character to its end: after the first byte of E2 82 AC it
        // goes two bytes on. A block can thus slightly exceed kMaxBlock.
        while (continuation(cut))
            ++cut;
        // The blocks are views into the caller's text, which must outlive them. Joined in order
        // they give exactly that text; an empty text gives none.
        out.push_back(text.substr(start, cut - start));
        start = cut;
    }
    return out;
}

// Finds a version block's candidates; equal texts are then told apart by comparing them, so the
// hash only needs to spread, not to be unique.
int64_t blockHash(std::string_view text) {
    // The result is stored with each block. Changing the calculation would keep versionBlock from
    // finding older blocks, so their texts would be stored a second time.
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    size_t k = 0;
    for (; k + 8 <= text.size(); k += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + k, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        // Multiplying carries differences only towards the high bits; this brings them back down.
        hash ^= hash >> 32;
    }
    for (; k < text.size(); ++k)
        hash = (hash ^ static_cast<unsigned char>(text[k])) * 0x100000001B3ull;
    hash ^= hash >> 29;
    return int64_t(hash);
}

} // namespace

std::optional<int64_t> NotesStore::seqOf(const std::string& noteId) {
    auto stmt = m_c.prepare("SELECT seq FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

// A note without a body row counts as not found, while one whose space is null or unknown is still
// returned, without a space name. Notes in the trash are found too.
std::optional<std::pair<int64_t, NoteDetail>> NotesStore::detail(const std::string& noteId) {
    auto stmt = m_c.prepare(
        "SELECT n.seq, n.title, b.content, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "s.name, n.history_id, n.branch, b.meta_json FROM notes n "
        "JOIN note_bodies b ON b.note_seq = n.seq LEFT JOIN spaces s ON s.id = n.space_id "
        "WHERE n.id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        return std::nullopt;
    NoteDetail out;
    out.title = stmt.text(1);
    out.content = stmt.text(2);
    out.createdAt = stmt.text(3);
    out.updatedAt = stmt.text(4);
    out.deletedAt = stmt.optText(5);
    out.spaceId = stmt.optText(6);
    out.spaceName = stmt.optText(7);
    out.historyId = stmt.text(8);
    out.branch = stmt.optText(9);
    out.metaJson = stmt.text(10);
    return std::pair(stmt.int64(0), std::move(out));
}

std::optional<StoredNote> NotesStore::stored(const std::string& noteId) {
    auto old = m_c.prepare(
        "SELECT n.seq, n.title, n.history_id, n.parent_history_id, n.branch, n.space_id, "
        "n.updated_at, b.device, b.meta_json, b.content FROM notes n "
        "JOIN note_bodies b ON b.note_seq = n.seq WHERE n.id = ?1");
    old.bind(1, std::string_view(noteId));
    if (!old.step())
        return std::nullopt;
    StoredNote out;
    out.seq = old.int64(0);
    out.title = old.text(1);
    out.historyId = old.text(2);
    out.parentHistoryId = old.optText(3);
    out.branch = old.optText(4);
    out.spaceId = old.optText(5);
    out.updatedAt = old.text(6);
    out.device = old.text(7);
    out.metaJson = old.text(8);
    out.content = old.text(9);
    return out;
}

// Reads the same columns listPage sorts by, so the result can serve as its `after`.
std::optional<NoteSortKey> NotesStore::sortKeyOf(const std::string& noteId) {
    auto stmt = m_c.prepare("SELECT pinned, updated_ms, deleted_ms, seq FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        return std::nullopt;
    NoteSortKey key{stmt.int64(0), stmt.int64(1), std::nullopt, stmt.int64(3)};
    if (!stmt.isNull(2))
        key.deletedMs = stmt.int64(2);
    return key;
}

std::vector<ListedNote> NotesStore::listPage(const NotesView& view,
                                             const std::optional<NoteSortKey>& after,
                                             int64_t offset, int limit,
                                             const std::map<std::string, std::string>& spaceNames) {
    // With a tag that has none below it, its links lead: they carry the notes' sort columns, so
    // the tag's notes come in list order from an index. A tag with tags below it, and further
    // tags (the application sends one), narrow the notes down instead, each note once.
    std::vector<StatementArg> args;
    std::string from = "notes n";
    std::string key = "n";
    std::string seq = "n.seq";
    std::string where;
    for (size_t k = 0; k < view.tagIds.size(); ++k) {
        if (k == 0 && !tagHasChildren(m_c, view.tagIds[k])) {
            // SQLite keeps the table order of a CROSS JOIN, so the tag's links stay the outer loop
            // and their index order is usable.
            from = "note_tags t CROSS JOIN notes n ON n.seq = t.note_seq";
            key = "t";
            seq = "t.note_seq";
            where += "t.tag_id = ? AND ";
            args.emplace_back(view.tagIds[k]);
        } else {
            where += carriesTag(view.tagIds[k], "n.seq", args) + " AND ";
        }
    }
    where += viewCondition(view, args, key);
    // Goes on strictly after the given row by comparing whole keys. After pinned 1, time 500, seq
    // 7 come (1, 500, 6), (1, 499, 9) and (0, 900, 3), but not the row itself; seq settles equal
    // times.
    if (after) {
        if (view.trash()) {
            where += " AND (" + key + ".deleted_ms, " + seq + ") < (?, ?)";
            // A key without a deletion time gets the lowest value, below which no deletion time
            // sorts, so the page ends up empty instead of starting over.
            args.emplace_back(after->deletedMs.value_or(INT64_MIN));
            args.emplace_back(after->seq);
        } else {
            where += " AND (" + key + ".pinned, " + key + ".updated_ms, " + seq + ") < (?, ?, ?)";
            args.emplace_back(after->pinned);
            args.emplace_back(after->updatedMs);
            args.emplace_back(after->seq);
        }
    }
    // Must name the same columns in the same order as the comparison above, all descending, or
    // pages would skip or repeat notes.
    const std::string order =
        view.trash() ? key + ".deleted_ms DESC, " + seq + " DESC"
                     : key + ".pinned DESC, " + key + ".updated_ms DESC, " + seq + " DESC";
    const std::string sql =
        "SELECT n.seq, n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, "
        "n.space_id, n.pinned, n.updated_ms, n.deleted_ms FROM " +
        from + " WHERE " + where + " ORDER BY " + order + " LIMIT " + std::to_string(limit) +
        " OFFSET ?";
    // Last, as its placeholder ends the statement. Together with `after`, the offset counts from
    // that key and not from the top of the list.
    args.emplace_back(offset);

    auto stmt = m_c.prepare(sql);
    bindAll(stmt, args);
    std::vector<ListedNote> out;
    while (stmt.step()) {
        // The positions follow the SELECT list: the item is read from column 1 on, and the key
        // from 8, 9, 10 and 0. A column added in between shifts them.
        ListedNote row{readNoteItem(stmt, 1, spaceNames),
                       NoteSortKey{stmt.int64(8), stmt.int64(9), std::nullopt, stmt.int64(0)}};
        if (!stmt.isNull(10))
            row.key.deletedMs = stmt.int64(10);
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<std::pair<std::string, int64_t>> NotesStore::spaceCounts() {
    auto stmt = m_c.prepare("SELECT space_key, n FROM space_counts");
    std::vector<std::pair<std::string, int64_t>> out;
    while (stmt.step())
        out.emplace_back(stmt.text(0), stmt.int64(1));
    return out;
}

int64_t NotesStore::liveCount() {
    // SUM over no rows is NULL, which COALESCE turns into 0.
    auto live = m_c.prepare("SELECT COALESCE(SUM(n), 0) FROM space_counts");
    return live.step() ? live.int64(0) : 0;
}

int64_t NotesStore::insert(const NewNote& note) {
    m_c.prepare("INSERT INTO notes(id, space_id, pinned, updated_ms, created_at, updated_at, "
                "title, summary, history_id) VALUES(?1, ?2, 0, ?3, ?4, ?8, ?5, ?6, ?7)")
        .bind(1, std::string_view(note.id))
        .bind(2, note.spaceId)
        .bind(3, note.updatedMs)
        .bind(4, std::string_view(note.createdAt))
        .bind(5, std::string_view(note.title))
        .bind(6, std::string_view(note.summary))
        .bind(7, std::string_view(note.historyId))
        .bind(8, std::string_view(note.updatedAt.empty() ? note.createdAt : note.updatedAt))
        .run();
    // Taken before the body is inserted, since that insert sets the connection's last row id anew.
    const int64_t seq = sqlite3_last_insert_rowid(m_c.db());
    m_c.prepare("INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                "VALUES(?1, ?2, ?3, ?4)")
        .bind(1, seq)
        .bind(2, std::string_view(note.device))
        .bind(3, std::string_view(note.metaJson))
        .bindInPlace(4, note.content)
        .run();
    return seq;
}

// Leaves the pin mark, creation time and deletion time alone, so saving a note in the trash does
// not bring it back. An unknown seq matches no row, and the caller is not told.
void NotesStore::update(const NoteChange& change) {
    m_c.prepare("UPDATE notes SET space_id = ?2, updated_ms = ?3, updated_at = ?4, title = ?5, "
                "summary = ?6, history_id = ?7, parent_history_id = ?8, branch = ?9 "
                "WHERE seq = ?1")
        .bind(1, change.seq)
        .bind(2, change.spaceId)
        .bind(3, change.updatedMs)
        .bind(4, std::string_view(change.updatedAt))
        .bind(5, std::string_view(change.title))
        .bind(6, std::string_view(change.summary))
        .bind(7, std::string_view(change.historyId))
        .bind(8, change.parentHistoryId)
        .bind(9, change.branch)
        .run();
    m_c.prepare("UPDATE note_bodies SET device = ?2, meta_json = ?3, content = ?4 "
                "WHERE note_seq = ?1")
        .bind(1, change.seq)
        .bind(2, std::string_view(change.device))
        .bind(3, std::string_view(change.metaJson))
        .bindInPlace(4, change.content)
        .run();
}

void NotesStore::insertVersion(const StoredNote& old, const std::string& tags) {
    // Decides the form by size; versionText does not repeat this test but looks for a layout row,
    // so the limit can change without affecting versions already kept.
    const bool inBlocks = old.content.size() >= SearchStore::kBlockedBodyBytes;
    m_c.prepare("INSERT INTO note_versions(history_id, note_seq, parent_history_id, branch, "
                "saved_at, device, space_id, tags, title, meta_json, content) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(1, std::string_view(old.historyId))
        .bind(2, old.seq)
        .bind(3, old.parentHistoryId)
        .bind(4, old.branch)
        .bind(5, std::string_view(old.updatedAt))
        .bind(6, std::string_view(old.device))
        .bind(7, old.spaceId)
        .bind(8, std::string_view(tags))
        .bind(9, std::string_view(old.title))
        .bind(10, std::string_view(old.metaJson))
        .bind(11, inBlocks ? std::string_view("") : std::string_view(old.content))
        .run();
    if (!inBlocks)
        return;
    // The ids in text order, eight bytes each, lowest byte first on every platform: id 258 becomes
    // 02 01 and six zero bytes. A block that occurs twice is listed twice.
    std::string layout;
    for (const std::string_view block : versionBlocks(old.content)) {
        const auto id = uint64_t(versionBlock(old.seq, block));
        for (int b = 0; b < 8; ++b)
            layout += char(uint8_t(id >> (8 * b)));
    }
    m_c.prepare("INSERT INTO note_version_layouts(history_id, blocks) VALUES(?1, ?2)")
        .bind(1, std::string_view(old.historyId))
        .bindBlob(2, layout)
        .run();
}

int64_t NotesStore::versionBlock(int64_t seq, std::string_view text) {
    const int64_t hash = blockHash(text);
    {
        // Several blocks of a note may share a hash, so each candidate's text is compared. Blocks
        // of other notes are not considered, even with equal text.
        auto same = m_c.prepare(
            "SELECT id, text FROM note_version_blocks WHERE note_seq = ?1 AND hash = ?2");
        same.bind(1, seq).bind(2, hash);
        while (same.step())
            if (same.view(1) == text)
                return same.int64(0);
    }
    m_c.prepare("INSERT INTO note_version_blocks(note_seq, hash, text) VALUES(?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, hash)
        .bind(3, text)
        .run();
    return sqlite3_last_insert_rowid(m_c.db());
}

std::string NotesStore::versionText(const std::string& historyId, std::string content) {
    std::string layout;
    {
        auto stmt = m_c.prepare("SELECT blocks FROM note_version_layouts WHERE history_id = ?1");
        stmt.bind(1, std::string_view(historyId));
        if (!stmt.step())
            return content;
        // Copied, because the column's bytes belong to the statement, which ends with this scope.
        layout = std::string(stmt.view(0));
    }
    // A list of 20 bytes would hold two ids and four stray bytes; it is refused rather than read
    // as a shorter text.
    if (layout.size() % 8 != 0)
        throw CallError("the block list of the note version " + historyId + " is damaged");
    std::string text;
    auto block = m_c.prepare("SELECT text FROM note_version_blocks WHERE id = ?1");
    for (size_t at = 0; at + 8 <= layout.size(); at += 8) {
        uint64_t id = 0;
        // The inverse of the packing in insertVersion. Without the uint8_t cast, a byte from 80 up
        // could be sign-extended and set all the higher bits of the id.
        for (int b = 0; b < 8; ++b)
            id |= uint64_t(uint8_t(layout[at + b])) << (8 * b);
        block.bind(1, int64_t(id));
        if (!block.step())
            throw CallError("a block of the note version " + historyId + " is missing");
        text += block.view(0);
        // SQLite refuses new bindings on a statement that is still stepping. The text is appended
        // first, as the view does not outlast the reset.
        block.reset();
    }
    return text;
}

void NotesStore::trash(int64_t seq, int64_t ms, const std::string& at) {
    m_c.prepare("UPDATE notes SET deleted_ms = ?2, deleted_at = ?3 "
                "WHERE seq = ?1 AND deleted_ms IS NULL")
        .bind(1, seq)
        .bind(2, ms)
        .bind(3, std::string_view(at))
        .run();
}

// Clears both forms of the deletion time, which trash sets together. Pin mark and save time were
// never touched, so the note returns to its old place in the list.
void NotesStore::restore(int64_t seq) {
    m_c.prepare("UPDATE notes SET deleted_ms = NULL, deleted_at = NULL WHERE seq = ?1")
        .bind(1, seq)
        .run();
}

void NotesStore::remove(int64_t seq) {
    m_c.prepare("DELETE FROM notes WHERE seq = ?1").bind(1, seq).run();
}

bool NotesStore::setPinned(const std::string& noteId, bool pinned) {
    m_c.prepare("UPDATE notes SET pinned = ?2 WHERE id = ?1")
        .bind(1, std::string_view(noteId))
        .bind(2, int64_t(pinned ? 1 : 0))
        .run();
    // SQLite counts matched rows, changed or not, so pinning a pinned note also gives true.
    return sqlite3_changes(m_c.db()) > 0;
}

} // namespace corelib
