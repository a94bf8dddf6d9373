#include "notes/search_store.h"

#include "notes/note_rows.h"
#include "notes/search_extension.h"
#include "notes/search_ranking.h"
#include "store/sqlite_connection.h"
#include "wire.h"

#include <sqlite3.h>

#include <algorithm>

namespace corelib {

std::vector<int64_t> SearchStore::notesInView(const NotesView& view) {
    std::vector<StatementArg> args;
    std::string sql;
    if (!view.tagIds.empty() && !tagHasChildren(m_c, view.tagIds.front())) {
        sql = "SELECT t.note_seq FROM note_tags t WHERE t.tag_id = ?";
        args.emplace_back(view.tagIds.front());
        for (size_t k = 1; k < view.tagIds.size(); ++k)
            sql += " AND " + carriesTag(view.tagIds[k], "t.note_seq", args);
        sql += " AND " + viewCondition(view, args, "t");
    } else {
        sql = "SELECT n.seq FROM notes n WHERE " + viewCondition(view, args, "n");
        for (const int64_t tagId : view.tagIds)
            sql += " AND " + carriesTag(tagId, "n.seq", args);
    }
    auto stmt = m_c.prepare(sql);
    bindAll(stmt, args);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

std::vector<int64_t> SearchStore::trashedNotes() {
    auto stmt = m_c.prepare("SELECT seq FROM notes WHERE deleted_ms IS NOT NULL");
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

void SearchStore::forEachMatch(const std::string& expression, std::optional<int> phrases,
                               const std::function<void(int64_t, int64_t)>& each) {
    auto matches = m_c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                               (phrases ? "(notes_fts, ?2)" : "(notes_fts)") +
                               " FROM notes_fts WHERE notes_fts MATCH ?1");
    matches.bind(1, std::string_view(expression));
    if (phrases)
        matches.bind(2, int64_t(*phrases));
    while (matches.step())
        each(matches.int64(0), matches.int64(1));
}

std::vector<std::pair<int64_t, int64_t>>
SearchStore::matchesInRows(const std::string& expression, int64_t from, int64_t below) {
    auto matches = m_c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                               "(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1 "
                               "AND rowid >= ?2 AND rowid < ?3");
    matches.bind(1, std::string_view(expression)).bind(2, from).bind(3, below);
    std::vector<std::pair<int64_t, int64_t>> out;
    while (matches.step())
        out.emplace_back(matches.int64(0), matches.int64(1));
    return out;
}

std::vector<std::pair<int64_t, int64_t>>
SearchStore::matchesOfOnePhrase(const std::string& expression) {
    SearchRanking::Matches matches;
    auto first = m_c.prepare(std::string("SELECT ") + SearchRanking::kRankAllName +
                             "(notes_fts, ?2) FROM notes_fts WHERE notes_fts MATCH ?1 LIMIT 1");
    first.bind(1, std::string_view(expression));
    first.bindPointer(2, &matches, SearchRanking::kMatchesPointerType);
    first.run();
    return matches;
}

std::vector<std::pair<int64_t, int64_t>>
SearchStore::titleMatchesOfOnePhrase(const std::string& expression) {
    SearchRanking::Matches matches;
    auto first = m_c.prepare(std::string("SELECT ") + SearchRanking::kRankAllName +
                             "(notes_title_fts, ?2) FROM notes_title_fts "
                             "WHERE notes_title_fts MATCH ?1 LIMIT 1");
    first.bind(1, std::string_view(expression));
    first.bindPointer(2, &matches, SearchRanking::kMatchesPointerType);
    first.run();
    return matches;
}

std::vector<int64_t> SearchStore::titleRows(const std::string& expression) {
    auto rows = m_c.prepare("SELECT rowid FROM notes_title_fts WHERE notes_title_fts MATCH ?1");
    rows.bind(1, std::string_view(expression));
    std::vector<int64_t> out;
    while (rows.step())
        out.push_back(rows.int64(0));
    return out;
}

bool SearchStore::anyTitleMatches(const std::string& expression) {
    auto row = m_c.prepare("SELECT 1 FROM notes_title_fts WHERE notes_title_fts MATCH ?1 LIMIT 1");
    row.bind(1, std::string_view(expression));
    return row.step();
}

std::string SearchStore::titleOf(int64_t seq) {
    auto stmt = m_c.prepare("SELECT title FROM notes WHERE seq = ?1");
    stmt.bind(1, seq);
    return stmt.step() ? stmt.text(0) : std::string();
}

std::vector<std::pair<int64_t, int64_t>>
SearchStore::updatedMsOf(const std::vector<int64_t>& seqs) {
    auto stmt = m_c.prepare("SELECT updated_ms FROM notes WHERE seq = ?1");
    std::vector<std::pair<int64_t, int64_t>> out;
    out.reserve(seqs.size());
    for (const int64_t seq : seqs) {
        stmt.bind(1, seq);
        out.emplace_back(stmt.step() ? stmt.int64(0) : 0, seq);
        stmt.reset();
    }
    return out;
}

void SearchStore::forEachByRecency(const std::function<bool(int64_t)>& each) {
    auto walk = m_c.prepare("SELECT seq FROM notes INDEXED BY notes_live_recent "
                            "WHERE deleted_ms IS NULL ORDER BY updated_ms DESC, seq DESC");
    while (walk.step())
        if (!each(walk.int64(0)))
            return;
}

std::optional<std::pair<NoteItem, std::string>>
SearchStore::foundNote(int64_t seq, const std::map<std::string, std::string>& spaceNames) {
    auto row = m_c.prepare(
        "SELECT n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "n.pinned, b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
        "WHERE n.seq = ?1");
    row.bind(1, seq);
    if (!row.step())
        return std::nullopt;
    return std::pair(readNoteItem(row, 0, spaceNames), row.text(8));
}

void SearchStore::indexRow(int64_t row, std::string_view title, std::string_view content,
                           bool titles) {
    m_c.prepare("INSERT INTO notes_fts(rowid, title, content) VALUES(?1, ?2, ?3)")
        .bind(1, row)
        .bind(2, title)
        .bind(3, content)
        .run();
    // A note's own row carries its title into the index of titles too (blocks have none).
    if (titles && row > 0 && !title.empty())
        m_c.prepare("INSERT INTO notes_title_fts(rowid, title) VALUES(?1, ?2)")
            .bind(1, row)
            .bind(2, title)
            .run();
}

void SearchStore::unindexRow(int64_t row, std::string_view title, std::string_view content,
                             bool titles) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rowid, title, content) "
                "VALUES('delete', ?1, ?2, ?3)")
        .bind(1, row)
        .bind(2, title)
        .bind(3, content)
        .run();
    if (titles && row > 0 && !title.empty())
        m_c.prepare("INSERT INTO notes_title_fts(notes_title_fts, rowid, title) "
                    "VALUES('delete', ?1, ?2)")
            .bind(1, row)
            .bind(2, title)
            .run();
}

namespace {
// Whether a block may end after this line. Stored indexes keep the blocks this cut out, so it
// never changes.
bool cutsAfter(std::string_view line) {
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (const char c : line)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return ((hash ^ (hash >> 32)) & 7) == 0;
}
} // namespace

std::vector<std::string_view> SearchStore::bodyBlocks(std::string_view content) {
    // Blocks of about 5 KB: small enough that an edit rewrites little, large enough that a
    // 1 MiB body stays a few hundred rows.
    constexpr size_t kMinBlock = 4096;
    constexpr size_t kMaxBlock = 32768;
    std::vector<std::string_view> out;
    size_t start = 0;
    size_t pos = 0;
    // A long line is cut into many blocks: its end is looked for once, not again for each one.
    size_t newline = 0;
    while (pos < content.size()) {
        if (newline < pos)
            newline = content.find('\n', pos);
        const size_t lineEnd = newline == std::string_view::npos ? content.size() : newline + 1;
        if (lineEnd - start > kMaxBlock) {
            size_t cut = pos;
            if (pos - start < kMinBlock) {
                // A line too long for one block is cut after a space, else between characters.
                // Only the block's own tail is searched: a line without spaces would otherwise
                // be scanned back to its start for every block cut from it.
                cut = start + kMaxBlock;
                const std::string_view tail =
                    content.substr(start + kMinBlock, kMaxBlock - kMinBlock);
                const size_t space = tail.find_last_of(" \t");
                if (space != std::string_view::npos)
                    cut = start + kMinBlock + space + 1;
                else
                    while ((static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80)
                        --cut;
            }
            out.push_back(content.substr(start, cut - start));
            start = pos = cut;
            continue;
        }
        const size_t lineStart = pos;
        pos = lineEnd;
        // The hash decides only where a block has its least size already: a line ending
        // before that is passed over unread, most of each block's text.
        if (pos - start >= kMinBlock && cutsAfter(content.substr(lineStart, lineEnd - lineStart))) {
            out.push_back(content.substr(start, pos - start));
            start = pos;
        }
    }
    if (start < content.size())
        out.push_back(content.substr(start));
    return out;
}

std::vector<int64_t> SearchStore::blockRowsOf(int64_t seq) {
    auto stmt = m_c.prepare("SELECT fts_row FROM note_search_blocks WHERE note_seq = ?1 "
                            "ORDER BY position");
    stmt.bind(1, seq);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

void SearchStore::addBlocks(int64_t seq, const std::vector<std::string_view>& blocks, size_t from,
                            size_t to, int64_t position) {
    auto lowest = m_c.prepare("SELECT MIN(fts_row) FROM note_search_blocks");
    int64_t row = lowest.step() && !lowest.isNull(0) ? lowest.int64(0) : 0;
    for (size_t k = from; k < to; ++k) {
        --row;
        indexRow(row, std::string_view(), blocks[k]);
        m_c.prepare("INSERT INTO note_search_blocks(fts_row, note_seq, position) "
                    "VALUES(?1, ?2, ?3)")
            .bind(1, row)
            .bind(2, seq)
            .bind(3, position++)
            .run();
    }
}

void SearchStore::index(int64_t seq, std::string_view title, std::string_view content) {
    indexNote(seq, title, content, true);
}

void SearchStore::unindex(int64_t seq, std::string_view title, std::string_view content) {
    unindexNote(seq, title, content, true);
}

void SearchStore::indexNote(int64_t seq, std::string_view title, std::string_view content,
                            bool titles) {
    if (content.size() < kBlockedBodyBytes) {
        indexRow(seq, title, content, titles);
        return;
    }
    indexRow(seq, title, std::string_view(), titles);
    const auto blocks = bodyBlocks(content);
    addBlocks(seq, blocks, 0, blocks.size(), 0);
}

void SearchStore::unindexNote(int64_t seq, std::string_view title, std::string_view content,
                              bool titles) {
    const auto rows = blockRowsOf(seq);
    if (rows.empty()) {
        unindexRow(seq, title, content, titles);
        return;
    }
    const auto blocks = bodyBlocks(content);
    if (blocks.size() != rows.size())
        throw CallError("the search index is out of step with a note: rebuild the index");
    for (size_t k = 0; k < rows.size(); ++k)
        unindexRow(rows[k], std::string_view(), blocks[k]);
    m_c.prepare("DELETE FROM note_search_blocks WHERE note_seq = ?1").bind(1, seq).run();
    unindexRow(seq, title, std::string_view(), titles);
}

void SearchStore::reindex(int64_t seq, std::string_view oldTitle, std::string_view oldContent,
                          std::string_view title, std::string_view content) {
    const auto rows = blockRowsOf(seq);
    if (rows.empty() || content.size() < kBlockedBodyBytes) {
        // The index of titles changes only with the title.
        const bool titles = oldTitle != title;
        unindexNote(seq, oldTitle, oldContent, titles);
        indexNote(seq, title, content, titles);
        return;
    }
    if (oldTitle != title) {
        unindexRow(seq, oldTitle, std::string_view());
        indexRow(seq, title, std::string_view());
    }
    const auto before = bodyBlocks(oldContent);
    const auto after = bodyBlocks(content);
    if (before.size() != rows.size())
        throw CallError("the search index is out of step with a note: rebuild the index");
    // Blocks equal at both ends stay; the ones between are replaced.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    for (size_t k = head; k < before.size() - tail; ++k) {
        unindexRow(rows[k], std::string_view(), before[k]);
        m_c.prepare("DELETE FROM note_search_blocks WHERE fts_row = ?1").bind(1, rows[k]).run();
    }
    const int64_t shift = int64_t(after.size()) - int64_t(before.size());
    if (shift != 0)
        m_c.prepare("UPDATE note_search_blocks SET position = position + ?2 "
                    "WHERE note_seq = ?1 AND position >= ?3")
            .bind(1, seq)
            .bind(2, shift)
            .bind(3, int64_t(before.size() - tail))
            .run();
    addBlocks(seq, after, head, after.size() - tail, int64_t(head));
}

void SearchStore::setPendingBytes(int64_t bytes) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rank) VALUES('hashsize', ?1)").bind(1, bytes).run();
}

void SearchStore::setAutomerge(int segments) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rank) VALUES('automerge', ?1)")
        .bind(1, int64_t(segments))
        .run();
}

void SearchStore::setCrisisMerge(int segments) {
    m_c.prepare("INSERT INTO notes_fts(notes_fts, rank) VALUES('crisismerge', ?1)")
        .bind(1, int64_t(segments))
        .run();
}

int64_t SearchStore::segmentCount(const char* table) {
    // Every segment has at least one row in its table's page index.
    auto stmt = m_c.prepare(std::string("SELECT COUNT(DISTINCT segid) FROM ") + table + "_idx");
    return stmt.step() ? stmt.int64(0) : 0;
}

int64_t SearchStore::mergeSegments(const char* table, int pages) {
    // The command itself counts as one change; the merge's pages are rows of their own.
    const int64_t before = sqlite3_total_changes64(m_c.db());
    m_c.prepare(std::string("INSERT INTO ") + table + "(" + table + ", rank) VALUES('merge', ?1)")
        .bind(1, int64_t(pages))
        .run();
    return std::max<int64_t>(0, sqlite3_total_changes64(m_c.db()) - before - 1);
}

void SearchStore::clear() {
    m_c.exec("INSERT INTO notes_fts(notes_fts) VALUES('delete-all');");
    m_c.exec("INSERT INTO notes_title_fts(notes_title_fts) VALUES('delete-all');");
    m_c.exec("DELETE FROM note_search_blocks;");
}

std::vector<std::pair<int64_t, int64_t>> SearchStore::blockRows() {
    auto stmt = m_c.prepare("SELECT fts_row, note_seq FROM note_search_blocks");
    std::vector<std::pair<int64_t, int64_t>> out;
    while (stmt.step())
        out.emplace_back(stmt.int64(0), stmt.int64(1));
    return out;
}

void SearchStore::forEachBlockMatch(const std::string& expression,
                                    const std::function<void(int64_t, int64_t)>& each) {
    auto matches = m_c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                               "(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1 AND rowid < 0");
    matches.bind(1, std::string_view(expression));
    while (matches.step())
        each(matches.int64(0), matches.int64(1));
}

std::optional<int64_t> SearchStore::pointsOfRow(const std::string& expression, int64_t row) {
    auto match = m_c.prepare(std::string("SELECT ") + SearchRanking::kFunctionName +
                             "(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1 AND rowid = ?2");
    match.bind(1, std::string_view(expression)).bind(2, row);
    if (!match.step())
        return std::nullopt;
    return match.int64(0);
}

std::optional<std::string> SearchStore::onlyWordBeginning(const std::string& prefix) {
    if (prefix.empty())
        return std::nullopt;
    // Every word beginning with `prefix` lies below `end`: UTF-8 holds no 0xFF byte to carry.
    std::string end = prefix;
    end.back() = char(static_cast<unsigned char>(end.back()) + 1);
    // The first word from `from` on below `end`. Read without the statement cache: a store
    // whose index cannot be read this way only loses the shortcut.
    const std::string sql = std::string("SELECT term FROM temp.") +
                            SearchExtension::kWordListTable +
                            " WHERE term >= ?1 AND term < ?2 LIMIT 1";
    const auto firstFrom =
        [&](const std::string& from) -> std::optional<std::optional<std::string>> {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_c.db(), sql.c_str(), int(sql.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::nullopt;
        }
        sqlite3_bind_text(stmt, 1, from.data(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, end.data(), int(end.size()), SQLITE_STATIC);
        std::optional<std::optional<std::string>> out;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            out.emplace(std::string(text ? text : "", size_t(sqlite3_column_bytes(stmt, 0))));
        } else if (rc == SQLITE_DONE) {
            out.emplace(std::nullopt);
        }
        sqlite3_finalize(stmt);
        return out;
    };
    const auto first = firstFrom(prefix);
    if (!first || !*first)
        return std::nullopt;
    // The smallest string after the word: no word holds a control character.
    const auto second = firstFrom(**first + '\x01');
    if (!second || *second)
        return std::nullopt;
    return **first;
}

std::string SearchStore::bodyOf(int64_t seq) {
    auto stmt = m_c.prepare("SELECT content FROM note_bodies WHERE note_seq = ?1");
    stmt.bind(1, seq);
    return stmt.step() ? stmt.text(0) : std::string();
}

int64_t SearchStore::countNotesThrough(int64_t seq) {
    auto indexed = m_c.prepare("SELECT COUNT(*) FROM notes WHERE seq <= ?1");
    indexed.bind(1, seq);
    return indexed.step() ? indexed.int64(0) : 0;
}

namespace {
// Reads note bodies straight into a buffer of the caller's, one row after another on one handle.
// SQLite's own read of a long text would take a fresh buffer each time, and the first touch of
// its pages can take tens of milliseconds.
class BodyReader {
public:
    explicit BodyReader(SqliteConnection& c) : m_c(c) {}
    ~BodyReader() { sqlite3_blob_close(m_blob); }
    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // The size of note `seq`'s body, which read() then reads.
    size_t open(int64_t seq) {
        const int opened = m_blob ? sqlite3_blob_reopen(m_blob, seq)
                                  : sqlite3_blob_open(m_c.db(), "main", "note_bodies", "content",
                                                      seq, 0, &m_blob);
        if (opened != SQLITE_OK)
            m_c.fail("reading a note for the search index");
        return size_t(sqlite3_blob_bytes(m_blob));
    }
    void read(std::string& into) {
        const int bytes = sqlite3_blob_bytes(m_blob);
        into.resize(size_t(bytes));
        if (bytes > 0 && sqlite3_blob_read(m_blob, into.data(), bytes, 0) != SQLITE_OK)
            m_c.fail("reading a note for the search index");
    }

private:
    SqliteConnection& m_c;
    sqlite3_blob* m_blob = nullptr;
};

constexpr const char* kNextNoteSql =
    "SELECT n.seq, n.title, n.history_id FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
    "WHERE n.seq > ?1 ORDER BY n.seq LIMIT 1";
} // namespace

void SearchStore::readAhead(int64_t after, PartialNote& ahead) {
    auto next = m_c.prepare(kNextNoteSql);
    next.bind(1, after);
    if (!next.step()) {
        ahead.clear();
        return;
    }
    const int64_t seq = next.int64(0);
    std::string stamp = next.text(2);
    next.reset();
    if (ahead.seq == seq && ahead.stamp == stamp)
        return;
    ahead.clear();
    BodyReader bodies(m_c);
    if (bodies.open(seq) < kBlockedBodyBytes)
        return;
    bodies.read(ahead.content);
    ahead.blocks = bodyBlocks(ahead.content);
    ahead.seq = seq;
    ahead.stamp = std::move(stamp);
}

bool SearchStore::indexNotesAfter(int64_t after, std::chrono::steady_clock::time_point until,
                                  size_t maxBytes, const std::function<bool()>& stopEarly,
                                  int64_t& through, int& rows, PartialNote& partial,
                                  PartialNote& ahead) {
    auto next = m_c.prepare(kNextNoteSql);
    BodyReader bodies(m_c);
    rows = 0;
    size_t bytes = 0;
    const auto enough = [&] {
        return bytes >= maxBytes || std::chrono::steady_clock::now() >= until || stopEarly();
    };
    for (;;) {
        if (partial.seq == 0) {
            next.bind(1, after);
            if (!next.step()) {
                // Their buffers too.
                partial = PartialNote();
                ahead = PartialNote();
                return false;
            }
            const int64_t seq = next.int64(0);
            std::string title = next.text(1);
            std::string stamp = next.text(2);
            next.reset();
            if (bodies.open(seq) < kBlockedBodyBytes) {
                bodies.read(partial.content);
                index(seq, title, partial.content);
                through = after = seq;
                ++rows;
                bytes += partial.content.size();
                if (enough())
                    return true;
                continue;
            }
            const bool readBefore = ahead.seq == seq && ahead.stamp == stamp;
            // Left for a read ahead of the next call, unless nothing else would be done.
            if (!readBefore && rows > 0)
                return true;
            // Blocks a run cut short left in go on from where they end. Read before the note is
            // held: a step stopped here must not leave it held as if none of it were in.
            const size_t stored = blockRowsOf(seq).size();
            if (readBefore) {
                std::swap(partial, ahead);
                ahead.clear();
            } else {
                bodies.read(partial.content);
                partial.blocks = bodyBlocks(partial.content);
            }
            partial.seq = seq;
            partial.title = std::move(title);
            partial.stamp = std::move(stamp);
            partial.done = partial.committed = stored;
            if (partial.done > partial.blocks.size()) {
                partial = PartialNote();
                throw CallError("the search index is out of step with a note: rebuild the index");
            }
        }
        while (partial.done < partial.blocks.size()) {
            addBlocks(partial.seq, partial.blocks, partial.done, partial.done + 1,
                      int64_t(partial.done));
            bytes += partial.blocks[partial.done].size();
            ++partial.done;
            if (partial.done < partial.blocks.size() && enough())
                return true;
        }
        indexRow(partial.seq, partial.title, std::string_view());
        through = after = partial.seq;
        partial.clear();
        ++rows;
        if (enough())
            return true;
    }
}

bool SearchStore::unindexPartial(int64_t seq, std::string_view content, PartialNote& partial) {
    const bool held = partial.seq == seq;
    const auto rows = blockRowsOf(seq);
    if (rows.empty()) {
        // Read, none of it in yet: the text held is the one being replaced.
        if (held)
            partial.clear();
        return false;
    }
    const auto blocks = held ? partial.blocks : bodyBlocks(content);
    if (blocks.size() < rows.size())
        throw CallError("the search index is out of step with a note: rebuild the index");
    for (size_t k = 0; k < rows.size(); ++k)
        unindexRow(rows[k], std::string_view(), blocks[k]);
    m_c.prepare("DELETE FROM note_search_blocks WHERE note_seq = ?1").bind(1, seq).run();
    if (held)
        partial = PartialNote();
    return true;
}

} // namespace corelib
