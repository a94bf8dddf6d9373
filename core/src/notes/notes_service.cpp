#include "notes/notes_service.h"

#include "notes/note_text.h"
#include "notes/notes_schema.h"
#include "notes/reader_pool.h"
#include "notes/search_extension.h"
#include "notes/search_ranking.h"
#include "notes/sqlite_connection.h"
#include "store/store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <type_traits>
#include <unordered_set>
#include <variant>

namespace corelib {

namespace {

constexpr const char* kRebuildMetaKey = kSearchRebuildMetaKey;
constexpr int kRebuildChunk = 500;
constexpr size_t kMaxRememberedPageEnds = 4096;

int64_t systemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// UTC with milliseconds and "Z", e.g. 2024-05-01T12:34:56.789Z.
std::string isoTime(int64_t ms) {
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millis));
    return buffer;
}

// A prefix letter and random hex: never all digits, so the application never takes a note
// identifier for an offset cursor.
std::string randomId(char prefix) {
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           unsigned(systemNowMs() & 0xFFFFFFFF)};
        return std::mt19937_64(seed);
    }());
    static const char* const kHex = "0123456789abcdef";
    std::string id(1, prefix);
    for (int part = 0; part < 2; ++part) {
        uint64_t bits = engine();
        for (int k = 0; k < 12; ++k) {
            id += kHex[bits & 0xF];
            bits >>= 4;
        }
    }
    return id;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isDecimal(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t parseOffset(std::string_view s) {
    int64_t value = 0;
    for (const char c : s) {
        if (value > (INT64_MAX - 9) / 10)
            return INT64_MAX;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string trimmedAscii(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// "a / b//c/" → "a/b/c": segments trimmed, empty ones dropped; empty when nothing is left.
std::string normalizeTagPath(std::string_view path) {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string segment = trimmedAscii(path.substr(start, end - start));
        if (!segment.empty()) {
            if (!out.empty())
                out += '/';
            out += segment;
        }
        start = end + 1;
    }
    return out;
}

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const auto& tag : tags) {
        std::string path = normalizeTagPath(tag);
        if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(std::move(path));
    }
    return out;
}

std::vector<std::string> filterTags(const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::string>& tag) {
    std::vector<std::string> all;
    if (tag)
        all.push_back(*tag);
    if (tags)
        all.insert(all.end(), tags->begin(), tags->end());
    return normalizeTags(all);
}

std::string joinLines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += '\n';
        out += item;
    }
    return out;
}

CallError noteNotFound(const std::string& id) {
    return CallError("note not found: " + id);
}

CallError spaceNotFound(const std::string& id) {
    return CallError("space not found: " + id);
}

// Statement arguments collected while a query is put together.
using Arg = std::variant<int64_t, std::string>;

void bindAll(Statement& stmt, const std::vector<Arg>& args) {
    int index = 1;
    for (const auto& arg : args) {
        if (std::holds_alternative<int64_t>(arg))
            stmt.bind(index++, std::get<int64_t>(arg));
        else
            stmt.bind(index++, std::string_view(std::get<std::string>(arg)));
    }
}

std::optional<int64_t> tagIdOf(SqliteConnection& c, const std::string& path) {
    auto stmt = c.prepare("SELECT id FROM tags WHERE full_path = ?1");
    stmt.bind(1, std::string_view(path));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

std::vector<std::string> tagsOfNote(SqliteConnection& c, int64_t seq) {
    auto stmt = c.prepare("SELECT t.full_path FROM note_tags nt JOIN tags t ON t.id = nt.tag_id "
                          "WHERE nt.note_seq = ?1 ORDER BY nt.position");
    stmt.bind(1, seq);
    std::vector<std::string> out;
    while (stmt.step())
        out.push_back(stmt.text(0));
    return out;
}

// The list fields of a note row, read from consecutive columns starting at `first`: id, title,
// summary, created, updated, deleted, space id, pin mark. Tags are the caller's.
NoteItem readNoteItem(const Statement& row, int first,
                      const std::map<std::string, std::string>& names) {
    NoteItem item;
    item.id = row.text(first);
    item.title = row.text(first + 1);
    item.summary = row.text(first + 2);
    item.createdAt = row.text(first + 3);
    item.updatedAt = row.text(first + 4);
    item.deletedAt = row.optText(first + 5);
    item.spaceId = row.optText(first + 6);
    if (item.spaceId) {
        const auto it = names.find(*item.spaceId);
        if (it != names.end())
            item.spaceName = it->second;
    }
    item.pinned = int16_t(row.int64(first + 7) > 0 ? 1 : 0);
    return item;
}

std::map<std::string, std::string> spaceNames(SqliteConnection& c) {
    auto stmt = c.prepare("SELECT id, name FROM spaces");
    std::map<std::string, std::string> out;
    while (stmt.step())
        out.emplace(stmt.text(0), stmt.text(1));
    return out;
}

std::optional<int64_t> seqOf(SqliteConnection& c, const std::string& noteId) {
    auto stmt = c.prepare("SELECT seq FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (stmt.step())
        return stmt.int64(0);
    return std::nullopt;
}

// The space a note is written to: none (the inbox) for the system directories, and for a space
// that no longer exists, so a save never fails because its space was deleted meanwhile.
std::optional<std::string> storedSpace(SqliteConnection& c,
                                       const std::optional<std::string>& spaceId) {
    if (!spaceId || spaceId->empty() || equalsIgnoringCase(*spaceId, "inbox") ||
        equalsIgnoringCase(*spaceId, "all") || equalsIgnoringCase(*spaceId, "trash"))
        return std::nullopt;
    auto stmt = c.prepare("SELECT 1 FROM spaces WHERE id = ?1");
    stmt.bind(1, std::string_view(*spaceId));
    if (!stmt.step())
        return std::nullopt;
    return *spaceId;
}

int64_t ensureTag(SqliteConnection& c, const std::string& path) {
    if (auto id = tagIdOf(c, path))
        return *id;
    const auto slash = path.rfind('/');
    std::optional<int64_t> parent;
    std::string name = path;
    if (slash != std::string::npos) {
        parent = ensureTag(c, path.substr(0, slash));
        name = path.substr(slash + 1);
    }
    auto stmt = c.prepare("INSERT INTO tags(parent_id, name, full_path) VALUES(?1, ?2, ?3)");
    if (parent)
        stmt.bind(1, *parent);
    else
        stmt.bindNull(1);
    stmt.bind(2, std::string_view(name)).bind(3, std::string_view(path)).run();
    return sqlite3_last_insert_rowid(c.db());
}

// Drops a tag that no note carries and that has no child tags, then its parents likewise.
void pruneTag(SqliteConnection& c, int64_t tagId) {
    std::optional<int64_t> id = tagId;
    while (id) {
        auto used = c.prepare("SELECT EXISTS(SELECT 1 FROM note_tags WHERE tag_id = ?1) OR "
                              "EXISTS(SELECT 1 FROM tags WHERE parent_id = ?1)");
        used.bind(1, *id);
        if (!used.step() || used.int64(0) != 0)
            return;
        auto parent = c.prepare("SELECT parent_id FROM tags WHERE id = ?1");
        parent.bind(1, *id);
        std::optional<int64_t> next;
        if (parent.step() && !parent.isNull(0))
            next = parent.int64(0);
        c.prepare("DELETE FROM tags WHERE id = ?1").bind(1, *id).run();
        id = next;
    }
}

std::vector<int64_t> tagIdsOfNote(SqliteConnection& c, int64_t seq) {
    auto stmt = c.prepare("SELECT tag_id FROM note_tags WHERE note_seq = ?1 ORDER BY position");
    stmt.bind(1, seq);
    std::vector<int64_t> out;
    while (stmt.step())
        out.push_back(stmt.int64(0));
    return out;
}

void replaceNoteTags(SqliteConnection& c, int64_t seq, const std::vector<std::string>& paths) {
    const auto old = tagIdsOfNote(c, seq);
    std::vector<int64_t> ids;
    for (const auto& path : paths)
        ids.push_back(ensureTag(c, path));
    if (ids == old)
        return;
    c.prepare("DELETE FROM note_tags WHERE note_seq = ?1").bind(1, seq).run();
    int64_t position = 0;
    for (const auto id : ids)
        c.prepare("INSERT INTO note_tags(note_seq, tag_id, position, space_id, pinned, "
                  "updated_ms, deleted_ms) SELECT seq, ?2, ?3, space_id, pinned, updated_ms, "
                  "deleted_ms FROM notes WHERE seq = ?1")
            .bind(1, seq)
            .bind(2, id)
            .bind(3, position++)
            .run();
    for (const auto id : old)
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            pruneTag(c, id);
}

void indexNote(SqliteConnection& c, int64_t seq, std::string_view title, std::string_view content) {
    c.prepare("INSERT INTO notes_fts(rowid, title, content) VALUES(?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, title)
        .bind(3, content)
        .run();
}

// The index keeps no text, so taking a note out needs exactly the text that was put in.
void unindexNote(SqliteConnection& c, int64_t seq, std::string_view title,
                 std::string_view content) {
    c.prepare("INSERT INTO notes_fts(notes_fts, rowid, title, content) "
              "VALUES('delete', ?1, ?2, ?3)")
        .bind(1, seq)
        .bind(2, title)
        .bind(3, content)
        .run();
}

} // namespace

// Which notes a view shows, from the space identifier the application sends.
struct NotesService::Scope {
    enum class Kind { all, inbox, trash, space } kind = Kind::all;
    std::string spaceId;

    static Scope of(const std::optional<std::string>& spaceId) {
        if (!spaceId || equalsIgnoringCase(*spaceId, "all"))
            return {Kind::all, {}};
        if (spaceId->empty() || equalsIgnoringCase(*spaceId, "inbox"))
            return {Kind::inbox, {}};
        if (equalsIgnoringCase(*spaceId, "trash"))
            return {Kind::trash, {}};
        return {Kind::space, *spaceId};
    }

    // The condition on the space and trash columns of table `alias`; appends its arguments.
    std::string condition(std::vector<Arg>& args, bool deleted,
                          const std::string& alias = "n") const {
        std::string sql = alias + (deleted || kind == Kind::trash ? ".deleted_ms IS NOT NULL"
                                                                  : ".deleted_ms IS NULL");
        if (kind == Kind::inbox) {
            sql += " AND " + alias + ".space_id IS NULL";
        } else if (kind == Kind::space) {
            sql += " AND " + alias + ".space_id = ?";
            args.emplace_back(spaceId);
        }
        return sql;
    }

    // The key of the note counts for the space, or none for all spaces.
    std::optional<std::string> countKey() const {
        if (kind == Kind::inbox)
            return std::string();
        if (kind == Kind::space)
            return spaceId;
        return std::nullopt;
    }
};

struct NotesService::TagNode {
    int64_t id = 0;
    std::optional<int64_t> parentId;
    std::string name;
    std::string fullPath;
    int64_t noteCount = 0;
    bool visible = false;
    bool hasVisibleChildren = false;
};

NotesService::NotesService(Store& store, Clock clock)
    : m_store(store), m_clock(std::move(clock)), m_indexedThrough(INT64_MAX) {
    if (!SearchExtension::registerWith(m_store.db()))
        throw CallError("cannot register the search index's tokenizer and ranking with SQLite");
    m_writer = std::make_unique<SqliteConnection>(m_store.db(), false, &m_store.health());
    m_writer->exec("PRAGMA cache_size=-32768;");
    m_readers = std::make_unique<ReaderPool>(m_store.path(), &m_store.health());

    // A rebuild that an earlier run did not finish goes on in the background; until it ends
    // searches see the notes indexed so far.
    std::optional<std::string> through;
    {
        auto stmt = m_writer->prepare("SELECT value FROM core_meta WHERE key = ?1");
        stmt.bind(1, std::string_view(kRebuildMetaKey));
        if (stmt.step())
            through = stmt.text(0);
    }
    if (through) {
        m_indexedThrough = isDecimal(*through) ? parseOffset(*through) : 0;
        m_rebuilding = true;
        m_resumeThread = std::thread([this] {
            std::lock_guard lock(m_rebuildMutex);
            try {
                runRebuild(false);
            } catch (...) {
                // Left for the next start or an explicit rebuild.
            }
        });
    }
}

NotesService::~NotesService() {
    m_stopping = true;
    if (m_resumeThread.joinable())
        m_resumeThread.join();
    // A rebuild running on a caller's thread stops at its next chunk.
    std::lock_guard lock(m_rebuildMutex);
}

int64_t NotesService::now() const {
    return m_clock ? m_clock() : systemNowMs();
}

template <typename Body> auto NotesService::write(Body&& body) {
    std::lock_guard lock(m_store.writeMutex());
    // Writing into a damaged file can only spread the damage.
    if (m_store.health().damaged())
        throw CallError(damagedStoreMessage(m_store.path(), m_store.health().reason()));
    Transaction tx(*m_writer, true);
    if constexpr (std::is_void_v<decltype(body(*m_writer))>) {
        body(*m_writer);
        tx.commit();
    } else {
        auto result = body(*m_writer);
        tx.commit();
        return result;
    }
}

bool NotesService::isIndexed(int64_t seq) const {
    return seq <= m_indexedThrough;
}

// Notes.

NoteCount NotesService::noteCount() {
    auto lease = m_readers->acquire();
    return noteCountOn(*lease);
}

NoteCount NotesService::noteCountOn(SqliteConnection& c) {
    Transaction tx(c, false);
    NoteCount out;
    out.counts["inbox"] = 0;
    auto spaces = c.prepare("SELECT id FROM spaces");
    while (spaces.step())
        out.counts[spaces.text(0)] = 0;
    auto stmt = c.prepare("SELECT space_key, n FROM space_counts");
    while (stmt.step()) {
        const std::string key = stmt.text(0);
        const auto it = out.counts.find(key.empty() ? std::string("inbox") : key);
        if (it != out.counts.end())
            it->second = stmt.int64(1);
    }
    tx.commit();
    return out;
}

NoteCreateOut NotesService::noteCreate(const std::string& title, const std::string& content,
                                       const std::optional<std::string>& spaceId,
                                       const std::vector<std::string>& tags,
                                       const std::string& metaJson, const std::string& device) {
    const auto paths = normalizeTags(tags);
    NoteCreateOut out;
    out.id = randomId('n');
    out.historyId = randomId('h');
    out.title = title.empty() ? note_text::deriveTitle(content) : title;
    out.summary = note_text::deriveSummary(content);
    return write([&](SqliteConnection& c) {
        const int64_t ms = now();
        out.createdAt = isoTime(ms);
        c.prepare("INSERT INTO notes(id, space_id, pinned, updated_ms, created_at, updated_at, "
                  "title, summary, history_id) VALUES(?1, ?2, 0, ?3, ?4, ?4, ?5, ?6, ?7)")
            .bind(1, std::string_view(out.id))
            .bind(2, storedSpace(c, spaceId))
            .bind(3, ms)
            .bind(4, std::string_view(out.createdAt))
            .bind(5, std::string_view(out.title))
            .bind(6, std::string_view(out.summary))
            .bind(7, std::string_view(out.historyId))
            .run();
        const int64_t seq = sqlite3_last_insert_rowid(c.db());
        c.prepare("INSERT INTO note_bodies(note_seq, device, meta_json, content) "
                  "VALUES(?1, ?2, ?3, ?4)")
            .bind(1, seq)
            .bind(2, std::string_view(device))
            .bind(3, std::string_view(metaJson))
            .bind(4, std::string_view(content))
            .run();
        replaceNoteTags(c, seq, paths);
        if (isIndexed(seq))
            indexNote(c, seq, out.title, content);
        return out;
    });
}

NoteUpdateOut NotesService::noteUpdate(
    const std::string& noteId, const std::string& title, const std::string& content,
    const std::optional<std::string>& spaceId, const std::vector<std::string>& tags,
    const std::string& metaJson, const std::string& device, const std::string& historyId,
    const std::optional<std::string>& branch, const std::optional<bool>& flag) {
    (void)branch; // the note's own branch is authoritative
    (void)flag;
    const auto paths = normalizeTags(tags);
    NoteUpdateOut out;
    out.historyId = randomId('h');
    out.title = title.empty() ? note_text::deriveTitle(content) : title;
    out.summary = note_text::deriveSummary(content);
    return write([&](SqliteConnection& c) {
        auto old = c.prepare(
            "SELECT n.seq, n.title, n.history_id, n.parent_history_id, n.branch, n.space_id, "
            "n.updated_at, b.device, b.meta_json, b.content FROM notes n "
            "JOIN note_bodies b ON b.note_seq = n.seq WHERE n.id = ?1");
        old.bind(1, std::string_view(noteId));
        if (!old.step())
            throw noteNotFound(noteId);
        const int64_t seq = old.int64(0);
        const std::string oldTitle = old.text(1);
        const std::string oldHistoryId = old.text(2);
        const std::string oldContent = old.text(9);
        const auto oldBranch = old.optText(4);

        // The replaced version is kept whole.
        c.prepare("INSERT INTO note_versions(history_id, note_seq, parent_history_id, branch, "
                  "saved_at, device, space_id, tags, title, meta_json, content) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
            .bind(1, std::string_view(oldHistoryId))
            .bind(2, seq)
            .bind(3, old.optText(3))
            .bind(4, oldBranch)
            .bind(5, std::string_view(old.text(6)))
            .bind(6, std::string_view(old.text(7)))
            .bind(7, old.optText(5))
            .bind(8, std::string_view(joinLines(tagsOfNote(c, seq))))
            .bind(9, std::string_view(oldTitle))
            .bind(10, std::string_view(old.text(8)))
            .bind(11, std::string_view(oldContent))
            .run();

        // A save based on an older version than the newest forks a new branch: both lines of
        // edits stay in the history and nothing is refused.
        out.branch = historyId == oldHistoryId ? oldBranch : std::optional(randomId('b'));
        const int64_t ms = now();
        out.updatedAt = isoTime(ms);
        c.prepare("UPDATE notes SET space_id = ?2, updated_ms = ?3, updated_at = ?4, title = ?5, "
                  "summary = ?6, history_id = ?7, parent_history_id = ?8, branch = ?9 "
                  "WHERE seq = ?1")
            .bind(1, seq)
            .bind(2, storedSpace(c, spaceId))
            .bind(3, ms)
            .bind(4, std::string_view(out.updatedAt))
            .bind(5, std::string_view(out.title))
            .bind(6, std::string_view(out.summary))
            .bind(7, std::string_view(out.historyId))
            .bind(8, historyId.empty() ? std::optional<std::string>() : historyId)
            .bind(9, out.branch)
            .run();
        c.prepare("UPDATE note_bodies SET device = ?2, meta_json = ?3, content = ?4 "
                  "WHERE note_seq = ?1")
            .bind(1, seq)
            .bind(2, std::string_view(device))
            .bind(3, std::string_view(metaJson))
            .bind(4, std::string_view(content))
            .run();
        replaceNoteTags(c, seq, paths);
        if (isIndexed(seq) && (oldTitle != out.title || oldContent != content)) {
            unindexNote(c, seq, oldTitle, oldContent);
            indexNote(c, seq, out.title, content);
        }
        return out;
    });
}

void NotesService::noteDelete(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    write([&](SqliteConnection& c) {
        const int64_t ms = now();
        const std::string at = isoTime(ms);
        for (const auto& id : ids) {
            const auto seq = seqOf(c, id);
            if (!seq)
                throw noteNotFound(id);
            c.prepare("UPDATE notes SET deleted_ms = ?2, deleted_at = ?3 "
                      "WHERE seq = ?1 AND deleted_ms IS NULL")
                .bind(1, *seq)
                .bind(2, ms)
                .bind(3, std::string_view(at))
                .run();
        }
    });
}

void NotesService::noteRestoreDelete(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    write([&](SqliteConnection& c) {
        for (const auto& id : ids) {
            const auto seq = seqOf(c, id);
            if (!seq)
                throw noteNotFound(id);
            c.prepare("UPDATE notes SET deleted_ms = NULL, deleted_at = NULL WHERE seq = ?1")
                .bind(1, *seq)
                .run();
        }
    });
}

void NotesService::noteDeletePermanent(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    write([&](SqliteConnection& c) {
        for (const auto& id : ids) {
            auto row = c.prepare("SELECT n.seq, n.title, b.content FROM notes n "
                                 "JOIN note_bodies b ON b.note_seq = n.seq WHERE n.id = ?1");
            row.bind(1, std::string_view(id));
            if (!row.step())
                throw noteNotFound(id);
            const int64_t seq = row.int64(0);
            if (isIndexed(seq))
                unindexNote(c, seq, row.text(1), row.text(2));
            const auto tagIds = tagIdsOfNote(c, seq);
            c.prepare("DELETE FROM notes WHERE seq = ?1").bind(1, seq).run();
            for (const auto tagId : tagIds)
                pruneTag(c, tagId);
        }
    });
}

void NotesService::noteMaskAsPinned(const std::string& noteId, bool isPinned) {
    write([&](SqliteConnection& c) {
        c.prepare("UPDATE notes SET pinned = ?2 WHERE id = ?1")
            .bind(1, std::string_view(noteId))
            .bind(2, int64_t(isPinned ? 1 : 0))
            .run();
        if (sqlite3_changes(c.db()) == 0)
            throw noteNotFound(noteId);
    });
}

NoteDetail NotesService::noteDetailWithDevice(const std::string& noteId,
                                              const std::optional<bool>& flag,
                                              const std::string& device) {
    (void)flag;
    (void)device;
    auto lease = m_readers->acquire();
    SqliteConnection& c = *lease;
    Transaction tx(c, false);
    auto stmt = c.prepare(
        "SELECT n.seq, n.title, b.content, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "s.name, n.history_id, n.branch, b.meta_json FROM notes n "
        "JOIN note_bodies b ON b.note_seq = n.seq LEFT JOIN spaces s ON s.id = n.space_id "
        "WHERE n.id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        throw noteNotFound(noteId);
    NoteDetail out;
    out.title = stmt.text(1);
    out.content = stmt.text(2);
    out.createdAt = stmt.text(3);
    out.updatedAt = stmt.text(4);
    out.deletedAt = stmt.optText(5);
    out.spaceId = stmt.optText(6);
    out.spaceName = stmt.optText(7);
    out.tags = tagsOfNote(c, stmt.int64(0));
    out.historyId = stmt.text(8);
    out.branch = stmt.optText(9);
    out.metaJson = stmt.text(10);
    tx.commit();
    return out;
}

NoteListOut NotesService::noteList(const std::optional<std::string>& spaceId,
                                   const std::optional<std::vector<std::string>>& tags,
                                   const std::optional<std::string>& cursor,
                                   const std::optional<std::string>& tag,
                                   const std::optional<std::string>& keyword) {
    const Scope scope = Scope::of(spaceId);
    const auto paths = filterTags(tags, tag);
    if (keyword && !trimmedAscii(*keyword).empty())
        return searchPage(scope, paths, cursor, *keyword);
    return listPage(scope, paths, cursor);
}

void NotesService::warmFirstPage() {
    try {
        auto lease = m_readers->acquire();
        listPageOn(*lease, Scope{Scope::Kind::all, {}}, {}, std::nullopt);
        noteCountOn(*lease);
    } catch (const CallError&) {
        // Only a head start: the real call reports whatever is wrong.
    }
}

NoteListOut NotesService::noteListDeleted(const std::optional<std::string>& cursor,
                                          const std::optional<std::vector<std::string>>& filter) {
    (void)filter; // the application never sends one
    return listPage(Scope{Scope::Kind::trash, {}}, {}, cursor);
}

NoteListOut NotesService::noteSearch(const std::optional<std::string>& spaceId,
                                     const std::optional<std::vector<std::string>>& tags,
                                     const std::optional<std::string>& cursor,
                                     const std::optional<std::string>& tag,
                                     const std::optional<std::string>& query) {
    const Scope scope = Scope::of(spaceId);
    const auto paths = filterTags(tags, tag);
    if (!query || trimmedAscii(*query).empty())
        return listPage(scope, paths, cursor);
    return searchPage(scope, paths, cursor, *query);
}

std::optional<NotesService::SortKey> NotesService::sortKeyOf(SqliteConnection& c,
                                                             const std::string& noteId) {
    {
        std::lock_guard lock(m_pageEndsMutex);
        const auto it = m_pageEnds.find(noteId);
        if (it != m_pageEnds.end())
            return it->second;
    }
    auto stmt = c.prepare("SELECT pinned, updated_ms, deleted_ms, seq FROM notes WHERE id = ?1");
    stmt.bind(1, std::string_view(noteId));
    if (!stmt.step())
        return std::nullopt;
    SortKey key{stmt.int64(0), stmt.int64(1), std::nullopt, stmt.int64(3)};
    if (!stmt.isNull(2))
        key.deletedMs = stmt.int64(2);
    return key;
}

void NotesService::rememberPageEnd(const std::string& noteId, const SortKey& key) {
    std::lock_guard lock(m_pageEndsMutex);
    if (m_pageEnds.size() >= kMaxRememberedPageEnds)
        m_pageEnds.clear();
    m_pageEnds[noteId] = key;
}

NoteListOut NotesService::listPage(const Scope& scope, const std::vector<std::string>& tagPaths,
                                   const std::optional<std::string>& cursor) {
    auto lease = m_readers->acquire();
    return listPageOn(*lease, scope, tagPaths, cursor);
}

NoteListOut NotesService::listPageOn(SqliteConnection& c, const Scope& scope,
                                     const std::vector<std::string>& tagPaths,
                                     const std::optional<std::string>& cursor) {
    Transaction tx(c, false);
    NoteListOut out;
    const bool trash = scope.kind == Scope::Kind::trash;

    // With a tag, its links lead: they carry the notes' sort columns, so the tag's notes come in
    // list order from an index. Further tags (the application sends one) narrow that down.
    std::vector<Arg> args;
    std::string from = "notes n";
    std::string key = "n";
    std::string seq = "n.seq";
    std::string where;
    for (size_t k = 0; k < tagPaths.size(); ++k) {
        const auto tagId = tagIdOf(c, tagPaths[k]);
        if (!tagId)
            return out;
        if (k == 0) {
            from = "note_tags t CROSS JOIN notes n ON n.seq = t.note_seq";
            key = "t";
            seq = "t.note_seq";
            where += "t.tag_id = ? AND ";
        } else {
            where += "EXISTS(SELECT 1 FROM note_tags x WHERE x.note_seq = n.seq AND "
                     "x.tag_id = ?) AND ";
        }
        args.emplace_back(*tagId);
    }
    where += scope.condition(args, trash, key);

    int64_t offset = 0;
    if (cursor && !cursor->empty()) {
        if (isDecimal(*cursor)) {
            offset = parseOffset(*cursor);
        } else {
            auto after = sortKeyOf(c, *cursor);
            if (!after)
                throw noteNotFound(*cursor);
            if (trash) {
                if (!after->deletedMs)
                    return out; // the note left the trash: nothing sorts after it
                where += " AND (" + key + ".deleted_ms, " + seq + ") < (?, ?)";
                args.emplace_back(*after->deletedMs);
                args.emplace_back(after->seq);
            } else {
                where +=
                    " AND (" + key + ".pinned, " + key + ".updated_ms, " + seq + ") < (?, ?, ?)";
                args.emplace_back(after->pinned);
                args.emplace_back(after->updatedMs);
                args.emplace_back(after->seq);
            }
        }
    }
    const std::string order =
        trash ? key + ".deleted_ms DESC, " + seq + " DESC"
              : key + ".pinned DESC, " + key + ".updated_ms DESC, " + seq + " DESC";
    const std::string sql =
        "SELECT n.seq, n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, "
        "n.space_id, n.pinned, n.updated_ms, n.deleted_ms FROM " +
        from + " WHERE " + where + " ORDER BY " + order + " LIMIT " + std::to_string(kPageSize) +
        " OFFSET ?";
    args.emplace_back(offset);

    auto stmt = c.prepare(sql);
    bindAll(stmt, args);
    const auto names = spaceNames(c);
    std::vector<int64_t> seqs;
    SortKey last;
    while (stmt.step()) {
        seqs.push_back(stmt.int64(0));
        NoteItem item = readNoteItem(stmt, 1, names);
        last = SortKey{stmt.int64(8), stmt.int64(9), std::nullopt, stmt.int64(0)};
        if (!stmt.isNull(10))
            last.deletedMs = stmt.int64(10);
        out.items.push_back(std::move(item));
    }
    for (size_t k = 0; k < seqs.size(); ++k)
        out.items[k].tags = tagsOfNote(c, seqs[k]);
    tx.commit();
    if (!out.items.empty())
        rememberPageEnd(out.items.back().id, last);
    return out;
}

namespace {

// Appends `wanted` of `seqs` (live notes, or any when `anyNote`) in recency order: newest save
// first, then newest note. Looks each note up when there are few; otherwise walks the recency
// index until enough of them passed, which is short exactly when there are many.
void appendByRecency(SqliteConnection& c, const std::vector<int64_t>& seqs, size_t wanted,
                     bool anyNote, int64_t liveNotes, std::vector<int64_t>& ordered) {
    const double lookups = double(seqs.size());
    const double walk = double(wanted) * double(liveNotes) / double(seqs.size()) * 0.2;
    if (anyNote || wanted == seqs.size() || lookups <= walk) {
        std::vector<std::pair<int64_t, int64_t>> keyed;
        keyed.reserve(seqs.size());
        auto stmt = c.prepare("SELECT updated_ms FROM notes WHERE seq = ?1");
        for (const int64_t seq : seqs) {
            stmt.bind(1, seq);
            keyed.emplace_back(stmt.step() ? stmt.int64(0) : 0, seq);
            stmt.reset();
        }
        std::partial_sort(keyed.begin(), keyed.begin() + long(wanted), keyed.end(),
                          std::greater<>());
        for (size_t k = 0; k < wanted; ++k)
            ordered.push_back(keyed[k].second);
        return;
    }
    const std::unordered_set<int64_t> members(seqs.begin(), seqs.end());
    auto walkStmt = c.prepare("SELECT seq FROM notes INDEXED BY notes_live_recent "
                              "WHERE deleted_ms IS NULL ORDER BY updated_ms DESC, seq DESC");
    size_t taken = 0;
    while (taken < wanted && walkStmt.step()) {
        if (members.count(walkStmt.int64(0))) {
            ordered.push_back(walkStmt.int64(0));
            ++taken;
        }
    }
}

// Ranks a search whose title hits outrank everything else (see SearchRanking): the notes with
// a title hit are ranked in full, the rest of the page comes from walking the most recent notes
// for those at the best score a body alone can reach. False, with `ordered` unfinished, when the
// walk finds them too rarely; the caller then ranks every match.
template <typename InView>
bool rankTitleHitsFirst(SqliteConnection& c, const std::vector<note_text::QueryTerm>& terms,
                        const std::string& expression, const InView& inView, size_t need,
                        int64_t liveNotes, std::vector<int64_t>& ordered) {
    std::string titles;
    for (const auto& term : terms)
        titles += (titles.empty() ? "" : " OR ") + note_text::matchExpression({term});
    std::map<int64_t, std::vector<int64_t>, std::greater<>> byScore;
    std::unordered_set<int64_t> titled;
    {
        auto matches = c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                                 "(notes_fts, ?2) FROM notes_fts WHERE notes_fts MATCH ?1");
        matches.bind(1, std::string_view("(" + expression + ") AND {title} : (" + titles + ")"))
            .bind(2, int64_t(terms.size()));
        while (matches.step()) {
            const int64_t seq = matches.int64(0);
            if (!inView(seq))
                continue;
            byScore[matches.int64(1)].push_back(seq);
            titled.insert(seq);
        }
    }
    for (const auto& [score, seqs] : byScore) {
        if (ordered.size() >= need)
            return true;
        appendByRecency(c, seqs, std::min(need - ordered.size(), seqs.size()), false, liveNotes,
                        ordered);
    }
    if (ordered.size() >= need)
        return true;

    const int64_t best = int64_t(terms.size()) * SearchRanking::kMaxHitsCounted;
    const size_t wanted = need - ordered.size();
    auto walk = c.prepare("SELECT seq FROM notes INDEXED BY notes_live_recent "
                          "WHERE deleted_ms IS NULL ORDER BY updated_ms DESC, seq DESC");
    auto score = c.prepare(std::string("SELECT ") + SearchRanking::kFunctionName +
                           "(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1 AND rowid = ?2");
    size_t walked = 0;
    size_t taken = 0;
    while (taken < wanted && walk.step()) {
        const int64_t seq = walk.int64(0);
        if (titled.count(seq) || !inView(seq))
            continue;
        ++walked;
        score.bind(1, std::string_view(expression)).bind(2, seq);
        if (score.step() && score.int64(0) == best) {
            ordered.push_back(seq);
            ++taken;
        }
        score.reset();
        if (walked > 2 * wanted + 32 && taken * 4 < walked)
            return false;
    }
    return taken == wanted;
}

} // namespace

NoteListOut NotesService::searchPage(const Scope& scope, const std::vector<std::string>& tagPaths,
                                     const std::optional<std::string>& cursor,
                                     const std::string& query) {
    NoteListOut out;
    const auto terms = note_text::parseQuery(query);
    if (terms.empty())
        return out;
    const std::string expression = note_text::matchExpression(terms);

    auto lease = m_readers->acquire();
    SqliteConnection& c = *lease;
    Transaction tx(c, false);
    const bool trash = scope.kind == Scope::Kind::trash;

    // The index holds every note; the view is a set of notes to keep or, for all notes, the
    // trashed ones to leave out.
    std::unordered_set<int64_t> keep;
    std::unordered_set<int64_t> leaveOut;
    bool useKeep = true;
    if (!tagPaths.empty()) {
        std::vector<Arg> args;
        std::string sql = "SELECT t.note_seq FROM note_tags t WHERE t.tag_id = ?";
        for (size_t k = 0; k < tagPaths.size(); ++k) {
            const auto tagId = tagIdOf(c, tagPaths[k]);
            if (!tagId)
                return out;
            if (k > 0)
                sql += " AND EXISTS(SELECT 1 FROM note_tags x WHERE x.note_seq = t.note_seq "
                       "AND x.tag_id = ?)";
            args.emplace_back(*tagId);
        }
        sql += " AND " + scope.condition(args, false, "t");
        auto stmt = c.prepare(sql);
        bindAll(stmt, args);
        while (stmt.step())
            keep.insert(stmt.int64(0));
    } else if (scope.kind == Scope::Kind::all) {
        useKeep = false;
        auto stmt = c.prepare("SELECT seq FROM notes WHERE deleted_ms IS NOT NULL");
        while (stmt.step())
            leaveOut.insert(stmt.int64(0));
    } else {
        std::vector<Arg> args;
        auto stmt = c.prepare("SELECT n.seq FROM notes n WHERE " + scope.condition(args, false));
        bindAll(stmt, args);
        while (stmt.step())
            keep.insert(stmt.int64(0));
    }
    if (useKeep && keep.empty())
        return out;

    size_t offset = 0;
    std::optional<int64_t> afterSeq;
    if (cursor && !cursor->empty()) {
        if (isDecimal(*cursor)) {
            offset = size_t(std::min<int64_t>(parseOffset(*cursor), INT32_MAX));
        } else {
            afterSeq = seqOf(c, *cursor);
            if (!afterSeq)
                throw noteNotFound(*cursor);
        }
    }

    int64_t liveNotes = 0;
    {
        auto live = c.prepare("SELECT COALESCE(SUM(n), 0) FROM space_counts");
        if (live.step())
            liveNotes = live.int64(0);
    }
    const auto inView = [&](int64_t seq) {
        return useKeep ? keep.count(seq) > 0 : leaveOut.count(seq) == 0;
    };
    std::vector<int64_t> ordered;
    // In a large view, a page needs only the title hits and the most recent best body matches.
    if (!afterSeq && !trash &&
        terms.size() <= size_t(SearchRanking::kTitleFirstMaxPhrases) &&
        (!useKeep || int64_t(keep.size()) * 4 >= liveNotes) &&
        rankTitleHitsFirst(c, terms, expression, inView, offset + size_t(kPageSize), liveNotes,
                           ordered))
        return pageOf(c, ordered, offset, terms, tx);
    ordered.clear();

    // Every match in the view, grouped by its points.
    std::map<int64_t, std::vector<int64_t>, std::greater<>> byScore;
    size_t matched = 0;
    {
        auto matches = c.prepare(std::string("SELECT rowid, ") + SearchRanking::kFunctionName +
                                 "(notes_fts) FROM notes_fts WHERE notes_fts MATCH ?1");
        matches.bind(1, std::string_view(expression));
        while (matches.step()) {
            const int64_t seq = matches.int64(0);
            if (!inView(seq))
                continue;
            byScore[matches.int64(1)].push_back(seq);
            ++matched;
        }
    }
    // Only the rows up to the page's end need ordering (all of them to find a note cursor).
    const size_t need = afterSeq ? matched : std::min(matched, offset + size_t(kPageSize));
    for (const auto& [score, seqs] : byScore) {
        if (ordered.size() >= need)
            break;
        appendByRecency(c, seqs, std::min(need - ordered.size(), seqs.size()), trash, liveNotes,
                        ordered);
    }
    size_t start = offset;
    if (afterSeq) {
        const auto it = std::find(ordered.begin(), ordered.end(), *afterSeq);
        start = it == ordered.end() ? ordered.size() : size_t(it - ordered.begin()) + 1;
    }
    return pageOf(c, ordered, start, terms, tx);
}

// The page of `ordered` from `start`, with snippets of the body around the terms.
NoteListOut NotesService::pageOf(SqliteConnection& c, const std::vector<int64_t>& ordered,
                                 size_t start, const std::vector<note_text::QueryTerm>& terms,
                                 Transaction& tx) {
    NoteListOut out;
    const auto names = spaceNames(c);
    auto row = c.prepare(
        "SELECT n.id, n.title, n.summary, n.created_at, n.updated_at, n.deleted_at, n.space_id, "
        "n.pinned, b.content FROM notes n JOIN note_bodies b ON b.note_seq = n.seq "
        "WHERE n.seq = ?1");
    for (size_t k = start; k < ordered.size() && k < start + size_t(kPageSize); ++k) {
        const int64_t seq = ordered[k];
        row.bind(1, seq);
        if (!row.step()) {
            row.reset();
            continue;
        }
        NoteItem item = readNoteItem(row, 0, names);
        // The plain summary stands in when the body has no match (a title-only match).
        item.altSummary = std::move(item.summary);
        item.summary =
            note_text::highlightedSnippet(note_text::withoutTitleLine(row.text(8)), terms);
        row.reset();
        item.tags = tagsOfNote(c, seq);
        out.items.push_back(std::move(item));
    }
    tx.commit();
    return out;
}

// Spaces.

SpaceListOut NotesService::spaceList() {
    auto lease = m_readers->acquire();
    auto stmt = lease->prepare("SELECT id, name FROM spaces ORDER BY position, created_at, id");
    SpaceListOut out;
    while (stmt.step())
        out.items.push_back(SpaceItem{stmt.text(0), stmt.text(1)});
    return out;
}

SpaceCreateOut NotesService::spaceCreate(const std::string& name) {
    const std::string trimmed = trimmedAscii(name);
    if (trimmed.empty())
        throw CallError("space name cannot be empty");
    return write([&](SqliteConnection& c) {
        SpaceCreateOut out{randomId('s')};
        c.prepare("INSERT INTO spaces(id, name, position, created_at) "
                  "VALUES(?1, ?2, (SELECT COALESCE(MAX(position), -1) + 1 FROM spaces), ?3)")
            .bind(1, std::string_view(out.id))
            .bind(2, std::string_view(trimmed))
            .bind(3, std::string_view(isoTime(now())))
            .run();
        return out;
    });
}

void NotesService::spaceUpdate(const std::string& spaceId, const std::string& name) {
    const std::string trimmed = trimmedAscii(name);
    if (trimmed.empty())
        throw CallError("space name cannot be empty");
    write([&](SqliteConnection& c) {
        c.prepare("UPDATE spaces SET name = ?2 WHERE id = ?1")
            .bind(1, std::string_view(spaceId))
            .bind(2, std::string_view(trimmed))
            .run();
        if (sqlite3_changes(c.db()) == 0)
            throw spaceNotFound(spaceId);
    });
}

void NotesService::spaceDelete(const std::string& spaceId) {
    // Its notes, in the trash or not, move to the inbox (the foreign key sets their space to
    // none): deleting a space never deletes notes.
    write([&](SqliteConnection& c) {
        c.prepare("DELETE FROM spaces WHERE id = ?1").bind(1, std::string_view(spaceId)).run();
        if (sqlite3_changes(c.db()) == 0)
            throw spaceNotFound(spaceId);
    });
}

void NotesService::spaceUpdateOrder(const std::string& spaceId,
                                    const std::optional<std::string>& prevId,
                                    const std::optional<std::string>& nextId) {
    write([&](SqliteConnection& c) {
        std::vector<std::string> order;
        auto stmt = c.prepare("SELECT id FROM spaces ORDER BY position, created_at, id");
        while (stmt.step())
            order.push_back(stmt.text(0));
        const auto it = std::find(order.begin(), order.end(), spaceId);
        if (it == order.end())
            throw spaceNotFound(spaceId);
        order.erase(it);
        // The same move the space list makes on its own copy before the call.
        size_t position = 0;
        if (prevId) {
            const auto prev = std::find(order.begin(), order.end(), *prevId);
            position = prev == order.end() ? 0 : size_t(prev - order.begin()) + 1;
        } else if (nextId) {
            const auto next = std::find(order.begin(), order.end(), *nextId);
            position = next == order.end() ? 0 : size_t(next - order.begin());
        }
        order.insert(order.begin() + long(position), spaceId);
        for (size_t k = 0; k < order.size(); ++k)
            c.prepare("UPDATE spaces SET position = ?2 WHERE id = ?1")
                .bind(1, std::string_view(order[k]))
                .bind(2, int64_t(k))
                .run();
    });
}

// Tags.

std::vector<NotesService::TagNode>
NotesService::visibleTags(SqliteConnection& c, const std::optional<std::string>& spaceId,
                          bool isDeleted) {
    const Scope scope = Scope::of(spaceId);
    std::vector<TagNode> nodes;
    std::unordered_map<int64_t, size_t> index;
    auto all = c.prepare("SELECT id, parent_id, name, full_path FROM tags");
    while (all.step()) {
        TagNode node;
        node.id = all.int64(0);
        if (!all.isNull(1))
            node.parentId = all.int64(1);
        node.name = all.text(2);
        node.fullPath = all.text(3);
        index[node.id] = nodes.size();
        nodes.push_back(std::move(node));
    }
    const bool inTrash = isDeleted || scope.kind == Scope::Kind::trash;
    const auto key = scope.countKey();
    auto counts = c.prepare(key ? "SELECT tag_id, n FROM tag_counts "
                                  "WHERE in_trash = ?1 AND space_key = ?2 AND n > 0"
                                : "SELECT tag_id, SUM(n) FROM tag_counts "
                                  "WHERE in_trash = ?1 GROUP BY tag_id");
    counts.bind(1, int64_t(inTrash ? 1 : 0));
    if (key)
        counts.bind(2, std::string_view(*key));
    while (counts.step()) {
        const auto it = index.find(counts.int64(0));
        if (it == index.end())
            continue;
        nodes[it->second].noteCount = counts.int64(1);
    }
    // A tag shows when a note in the view carries it or a tag below it.
    for (auto& node : nodes) {
        if (node.noteCount == 0)
            continue;
        const TagNode* child = &node;
        node.visible = true;
        while (child->parentId) {
            const auto it = index.find(*child->parentId);
            if (it == index.end())
                break;
            TagNode& parent = nodes[it->second];
            parent.hasVisibleChildren = true;
            if (parent.visible)
                break;
            parent.visible = true;
            child = &parent;
        }
    }
    std::vector<TagNode> out;
    for (auto& node : nodes)
        if (node.visible)
            out.push_back(std::move(node));
    std::sort(out.begin(), out.end(),
              [](const TagNode& a, const TagNode& b) { return a.fullPath < b.fullPath; });
    return out;
}

TagListWithNoteCountOut
NotesService::tagListWithNoteCount(const std::optional<std::string>& parentId,
                                   const std::optional<std::string>& spaceId, bool isDeleted) {
    TagListWithNoteCountOut out;
    std::optional<int64_t> parent;
    if (parentId && !parentId->empty()) {
        if (!isDecimal(*parentId))
            return out;
        parent = parseOffset(*parentId);
    }
    auto lease = m_readers->acquire();
    Transaction tx(*lease, false);
    for (const auto& node : visibleTags(*lease, spaceId, isDeleted)) {
        if (node.parentId != parent)
            continue;
        out.items.push_back(TagListItem{std::to_string(node.id), node.fullPath,
                                        node.hasVisibleChildren, node.noteCount});
    }
    tx.commit();
    return out;
}

TagFlatListOut NotesService::tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                                      bool isDeleted, uint32_t page) {
    if (page == 0)
        page = 1;
    auto lease = m_readers->acquire();
    Transaction tx(*lease, false);
    const auto nodes = visibleTags(*lease, spaceId, isDeleted);
    tx.commit();
    TagFlatListOut out;
    out.total = uint32_t(nodes.size());
    out.page = page;
    out.pageSize = kTagPageSize;
    const uint64_t first = uint64_t(page - 1) * kTagPageSize;
    for (uint64_t k = first; k < nodes.size() && k < first + kTagPageSize; ++k) {
        const auto& node = nodes[k];
        out.items.push_back(TagFlatListItem{
            std::to_string(node.id), node.parentId ? std::to_string(*node.parentId) : "", node.name,
            node.fullPath, node.hasVisibleChildren, node.noteCount});
    }
    out.hasMore = first + kTagPageSize < nodes.size();
    return out;
}

// Search index.

uint32_t NotesService::rebuildSearchIndex() {
    std::unique_lock lock(m_rebuildMutex, std::try_to_lock);
    if (!lock.owns_lock())
        throw CallError("the search index is already being rebuilt");
    return runRebuild(true);
}

bool NotesService::searchIndexRebuildInProgress() {
    return m_rebuilding;
}

// Rebuilds in chunks, each its own transaction, so saves go on meanwhile: a save of a note the
// rebuild has passed updates the new index; one it has not reached is indexed when it gets there.
// The progress is stored with each chunk, so a rebuild cut short goes on at the next start.
uint32_t NotesService::runRebuild(bool fresh) {
    m_rebuilding = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{m_rebuilding};

    uint32_t count = 0;
    const auto refuseWhenDamaged = [this] {
        if (m_store.health().damaged())
            throw CallError(damagedStoreMessage(m_store.path(), m_store.health().reason()));
    };
    {
        std::lock_guard lock(m_store.writeMutex());
        refuseWhenDamaged();
        if (fresh) {
            Transaction tx(*m_writer, true);
            m_writer->exec("INSERT INTO notes_fts(notes_fts) VALUES('delete-all');");
            m_writer->prepare("INSERT OR REPLACE INTO core_meta(key, value) VALUES(?1, '0')")
                .bind(1, std::string_view(kRebuildMetaKey))
                .run();
            tx.commit();
            m_indexedThrough = 0;
        }
        auto indexed = m_writer->prepare("SELECT COUNT(*) FROM notes WHERE seq <= ?1");
        indexed.bind(1, m_indexedThrough);
        if (indexed.step())
            count = uint32_t(indexed.int64(0));
    }
    while (!m_stopping) {
        // The progress marker moves only once its chunk is committed.
        std::lock_guard lock(m_store.writeMutex());
        refuseWhenDamaged();
        Transaction tx(*m_writer, true);
        int64_t through = m_indexedThrough;
        int rows = 0;
        {
            auto chunk = m_writer->prepare(
                "SELECT n.seq, n.title, b.content FROM notes n JOIN note_bodies b "
                "ON b.note_seq = n.seq WHERE n.seq > ?1 ORDER BY n.seq LIMIT ?2");
            chunk.bind(1, m_indexedThrough).bind(2, int64_t(kRebuildChunk));
            while (chunk.step()) {
                through = chunk.int64(0);
                indexNote(*m_writer, through, chunk.text(1), chunk.text(2));
                ++rows;
            }
        }
        const bool finished = rows < kRebuildChunk;
        if (finished) {
            m_writer->prepare("DELETE FROM core_meta WHERE key = ?1")
                .bind(1, std::string_view(kRebuildMetaKey))
                .run();
        } else {
            m_writer->prepare("UPDATE core_meta SET value = ?2 WHERE key = ?1")
                .bind(1, std::string_view(kRebuildMetaKey))
                .bind(2, std::string_view(std::to_string(through)))
                .run();
        }
        tx.commit();
        count += uint32_t(rows);
        m_indexedThrough = finished ? INT64_MAX : through;
        if (finished)
            break;
    }
    return count;
}

} // namespace corelib
