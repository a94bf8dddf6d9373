#include "notes/notes_service.h"

#include "notes/note_ids.h"
#include "notes/note_text.h"
#include "notes/notes_schema.h"
#include "notes/notes_store.h"
#include "notes/search_ranking.h"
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

namespace corelib {

namespace {

constexpr const char* kRebuildMetaKey = kSearchRebuildMetaKey;
constexpr int kRebuildChunk = 500;
constexpr size_t kMaxRememberedPageEnds = 4096;

int64_t systemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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

// Which notes a view shows, from the space identifier the application sends; tags are added by
// the caller.
NotesView viewOf(const std::optional<std::string>& spaceId) {
    if (!spaceId || equalsIgnoringCase(*spaceId, "all"))
        return {NotesView::Kind::all, {}, {}};
    if (spaceId->empty() || equalsIgnoringCase(*spaceId, "inbox"))
        return {NotesView::Kind::inbox, {}, {}};
    if (equalsIgnoringCase(*spaceId, "trash"))
        return {NotesView::Kind::trash, {}, {}};
    return {NotesView::Kind::space, *spaceId, {}};
}

// The key of the note counts for a view, or none for all spaces.
std::optional<std::string> countKey(const NotesView& view) {
    if (view.kind == NotesView::Kind::inbox)
        return std::string();
    if (view.kind == NotesView::Kind::space)
        return view.spaceId;
    return std::nullopt;
}

// The view's tags as stored; false when one of them does not exist (the view is then empty).
bool resolveTags(NotesQueries& q, const std::vector<std::string>& tagPaths, NotesView& view) {
    for (const auto& path : tagPaths) {
        const auto id = q.tagIdOf(path);
        if (!id)
            return false;
        view.tagIds.push_back(*id);
    }
    return true;
}

// The space a note is written to: none (the inbox) for the system directories, and for a space
// that no longer exists, so a save never fails because its space was deleted meanwhile.
std::optional<std::string> storedSpace(NotesQueries& q, const std::optional<std::string>& spaceId) {
    if (!spaceId || spaceId->empty() || equalsIgnoringCase(*spaceId, "inbox") ||
        equalsIgnoringCase(*spaceId, "all") || equalsIgnoringCase(*spaceId, "trash"))
        return std::nullopt;
    if (!q.spaceExists(*spaceId))
        return std::nullopt;
    return *spaceId;
}

// Appends `wanted` of `seqs` (live notes, or any when `anyNote`) in recency order: newest save
// first, then newest note. Looks each note up when there are few; otherwise walks the recency
// index until enough of them passed, which is short exactly when there are many.
void appendByRecency(NotesQueries& q, const std::vector<int64_t>& seqs, size_t wanted,
                     bool anyNote, int64_t liveNotes, std::vector<int64_t>& ordered) {
    const double lookups = double(seqs.size());
    const double walk = double(wanted) * double(liveNotes) / double(seqs.size()) * 0.2;
    if (anyNote || wanted == seqs.size() || lookups <= walk) {
        auto keyed = q.updatedMsOf(seqs);
        std::partial_sort(keyed.begin(), keyed.begin() + long(wanted), keyed.end(),
                          std::greater<>());
        for (size_t k = 0; k < wanted; ++k)
            ordered.push_back(keyed[k].second);
        return;
    }
    const std::unordered_set<int64_t> members(seqs.begin(), seqs.end());
    size_t taken = 0;
    q.forEachByRecency([&](int64_t seq) {
        if (members.count(seq)) {
            ordered.push_back(seq);
            ++taken;
        }
        return taken < wanted;
    });
}

// Ranks a search whose title hits outrank everything else (see SearchRanking) by its title hits
// alone, which a column filter lets the index find without ranking every other match. False,
// with `ordered` unfinished, when they do not fill the page; the caller then ranks every match.
template <typename InView>
bool rankTitleHitsFirst(NotesQueries& q, const std::vector<note_text::QueryTerm>& terms,
                        const std::string& expression, const InView& inView, size_t need,
                        int64_t liveNotes, std::vector<int64_t>& ordered) {
    std::string titles;
    for (const auto& term : terms)
        titles += (titles.empty() ? "" : " OR ") + note_text::matchExpression({term});
    std::map<int64_t, std::vector<int64_t>, std::greater<>> byScore;
    size_t matched = 0;
    q.forEachMatch("(" + expression + ") AND {title} : (" + titles + ")", int(terms.size()),
                   [&](int64_t seq, int64_t points) {
                       if (!inView(seq))
                           return;
                       byScore[points].push_back(seq);
                       ++matched;
                   });
    if (matched < need)
        return false;
    for (const auto& [score, seqs] : byScore) {
        if (ordered.size() >= need)
            break;
        appendByRecency(q, seqs, std::min(need - ordered.size(), seqs.size()), false, liveNotes,
                        ordered);
    }
    return true;
}

} // namespace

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
    : m_clock(std::move(clock)), m_store(std::make_unique<NotesStore>(store)),
      m_indexedThrough(INT64_MAX) {
    // A rebuild that an earlier run did not finish goes on in the background; until it ends
    // searches see the notes indexed so far.
    const auto through = m_store->writer().meta(kRebuildMetaKey);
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

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const auto& tag : tags) {
        std::string path = normalizeTagPath(tag);
        if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(std::move(path));
    }
    return out;
}

int64_t NotesService::now() const {
    return m_clock ? m_clock() : systemNowMs();
}

bool NotesService::isIndexed(int64_t seq) const {
    return seq <= m_indexedThrough;
}

// Notes.

NoteCount NotesService::noteCount() {
    return m_store->read([](NotesQueries& q) { return countsOf(q); });
}

NoteCount NotesService::countsOf(NotesQueries& q) {
    NoteCount out;
    out.counts["inbox"] = 0;
    for (const auto& id : q.spaceIds())
        out.counts[id] = 0;
    for (const auto& [key, n] : q.spaceCounts()) {
        const auto it = out.counts.find(key.empty() ? std::string("inbox") : key);
        if (it != out.counts.end())
            it->second = n;
    }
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
    return m_store->write([&](NotesQueries& q) {
        const int64_t ms = now();
        out.createdAt = isoTime(ms);
        const int64_t seq = q.insertNote(NewNote{out.id, storedSpace(q, spaceId), ms,
                                                 out.createdAt, out.title, out.summary,
                                                 out.historyId, device, metaJson, content});
        q.replaceNoteTags(seq, paths);
        if (isIndexed(seq))
            q.indexNote(seq, out.title, content);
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
    return m_store->write([&](NotesQueries& q) {
        const auto old = q.storedNote(noteId);
        if (!old)
            throw noteNotFound(noteId);
        // The replaced version is kept whole.
        q.insertVersion(*old, joinLines(q.tagsOfNote(old->seq)));

        // A save based on an older version than the newest forks a new branch: both lines of
        // edits stay in the history and nothing is refused.
        out.branch = historyId == old->historyId ? old->branch : std::optional(randomId('b'));
        const int64_t ms = now();
        out.updatedAt = isoTime(ms);
        q.updateNote(NoteChange{old->seq, storedSpace(q, spaceId), ms, out.updatedAt, out.title,
                                out.summary, out.historyId,
                                historyId.empty() ? std::optional<std::string>() : historyId,
                                out.branch, device, metaJson, content});
        q.replaceNoteTags(old->seq, paths);
        if (isIndexed(old->seq) && (old->title != out.title || old->content != content)) {
            q.unindexNote(old->seq, old->title, old->content);
            q.indexNote(old->seq, out.title, content);
        }
        return out;
    });
}

void NotesService::noteDelete(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    m_store->write([&](NotesQueries& q) {
        const int64_t ms = now();
        const std::string at = isoTime(ms);
        for (const auto& id : ids) {
            const auto seq = q.seqOf(id);
            if (!seq)
                throw noteNotFound(id);
            q.trashNote(*seq, ms, at);
        }
    });
}

void NotesService::noteRestoreDelete(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    m_store->write([&](NotesQueries& q) {
        for (const auto& id : ids) {
            const auto seq = q.seqOf(id);
            if (!seq)
                throw noteNotFound(id);
            q.restoreNote(*seq);
        }
    });
}

void NotesService::noteDeletePermanent(const std::vector<std::string>& ids) {
    if (ids.empty())
        return;
    m_store->write([&](NotesQueries& q) {
        for (const auto& id : ids) {
            const auto old = q.storedNote(id);
            if (!old)
                throw noteNotFound(id);
            if (isIndexed(old->seq))
                q.unindexNote(old->seq, old->title, old->content);
            q.deleteNote(old->seq);
        }
    });
}

void NotesService::noteMaskAsPinned(const std::string& noteId, bool isPinned) {
    m_store->write([&](NotesQueries& q) {
        if (!q.setPinned(noteId, isPinned))
            throw noteNotFound(noteId);
    });
}

NoteDetail NotesService::noteDetailWithDevice(const std::string& noteId,
                                              const std::optional<bool>& flag,
                                              const std::string& device) {
    (void)flag;
    (void)device;
    return m_store->read([&](NotesQueries& q) {
        auto detail = q.noteDetail(noteId);
        if (!detail)
            throw noteNotFound(noteId);
        return std::move(*detail);
    });
}

NoteListOut NotesService::noteList(const std::optional<std::string>& spaceId,
                                   const std::optional<std::vector<std::string>>& tags,
                                   const std::optional<std::string>& cursor,
                                   const std::optional<std::string>& tag,
                                   const std::optional<std::string>& keyword) {
    const auto paths = filterTags(tags, tag);
    if (keyword && !trimmedAscii(*keyword).empty())
        return searchPage(viewOf(spaceId), paths, cursor, *keyword);
    return listPage(viewOf(spaceId), paths, cursor);
}

void NotesService::warmFirstPage() {
    try {
        auto lease = m_store->readers().acquire();
        listPageOn(*lease, viewOf(std::string("all")), {}, std::nullopt);
        m_store->readOn(*lease, [](NotesQueries& q) { return countsOf(q); });
    } catch (const CallError&) {
        // Only a head start: the real call reports whatever is wrong.
    }
}

NoteListOut NotesService::noteListDeleted(const std::optional<std::string>& cursor,
                                          const std::optional<std::vector<std::string>>& filter) {
    (void)filter; // the application never sends one
    return listPage(viewOf(std::string("trash")), {}, cursor);
}

NoteListOut NotesService::noteSearch(const std::optional<std::string>& spaceId,
                                     const std::optional<std::vector<std::string>>& tags,
                                     const std::optional<std::string>& cursor,
                                     const std::optional<std::string>& tag,
                                     const std::optional<std::string>& query) {
    const auto paths = filterTags(tags, tag);
    if (!query || trimmedAscii(*query).empty())
        return listPage(viewOf(spaceId), paths, cursor);
    return searchPage(viewOf(spaceId), paths, cursor, *query);
}

std::optional<NoteSortKey> NotesService::sortKeyOf(NotesQueries& q, const std::string& noteId) {
    {
        std::lock_guard lock(m_pageEndsMutex);
        const auto it = m_pageEnds.find(noteId);
        if (it != m_pageEnds.end())
            return it->second;
    }
    return q.sortKeyOf(noteId);
}

void NotesService::rememberPageEnd(const std::string& noteId, const NoteSortKey& key) {
    std::lock_guard lock(m_pageEndsMutex);
    if (m_pageEnds.size() >= kMaxRememberedPageEnds)
        m_pageEnds.clear();
    m_pageEnds[noteId] = key;
}

NoteListOut NotesService::listPage(const NotesView& view, const std::vector<std::string>& tagPaths,
                                   const std::optional<std::string>& cursor) {
    auto lease = m_store->readers().acquire();
    return listPageOn(*lease, view, tagPaths, cursor);
}

NoteListOut NotesService::listPageOn(SqliteConnection& c, NotesView view,
                                     const std::vector<std::string>& tagPaths,
                                     const std::optional<std::string>& cursor) {
    std::optional<NoteSortKey> last;
    NoteListOut out = m_store->readOn(c, [&](NotesQueries& q) {
        NoteListOut page;
        if (!resolveTags(q, tagPaths, view))
            return page;
        int64_t offset = 0;
        std::optional<NoteSortKey> after;
        if (cursor && !cursor->empty()) {
            if (isDecimal(*cursor)) {
                offset = parseOffset(*cursor);
            } else {
                after = sortKeyOf(q, *cursor);
                if (!after)
                    throw noteNotFound(*cursor);
                if (view.trash() && !after->deletedMs)
                    return page; // the note left the trash: nothing sorts after it
            }
        }
        for (auto& row : q.listPage(view, after, offset, kPageSize)) {
            row.item.tags = q.tagsOfNote(row.key.seq);
            last = row.key;
            page.items.push_back(std::move(row.item));
        }
        return page;
    });
    if (!out.items.empty() && last)
        rememberPageEnd(out.items.back().id, *last);
    return out;
}

NoteListOut NotesService::searchPage(NotesView view, const std::vector<std::string>& tagPaths,
                                     const std::optional<std::string>& cursor,
                                     const std::string& query) {
    const auto terms = note_text::parseQuery(query);
    if (terms.empty())
        return {};
    const std::string expression = note_text::matchExpression(terms);

    return m_store->read([&](NotesQueries& q) {
        NoteListOut empty;
        if (!resolveTags(q, tagPaths, view))
            return empty;
        const bool trash = view.trash();

        // The index holds every note; the view is a set of notes to keep or, for all notes, the
        // trashed ones to leave out.
        std::unordered_set<int64_t> keep;
        std::unordered_set<int64_t> leaveOut;
        const bool useKeep = !view.tagIds.empty() || view.kind != NotesView::Kind::all;
        if (useKeep) {
            for (const int64_t seq : q.notesInView(view))
                keep.insert(seq);
            if (keep.empty())
                return empty;
        } else {
            for (const int64_t seq : q.trashedNotes())
                leaveOut.insert(seq);
        }

        size_t offset = 0;
        std::optional<int64_t> afterSeq;
        if (cursor && !cursor->empty()) {
            if (isDecimal(*cursor)) {
                offset = size_t(std::min<int64_t>(parseOffset(*cursor), INT32_MAX));
            } else {
                afterSeq = q.seqOf(*cursor);
                if (!afterSeq)
                    throw noteNotFound(*cursor);
            }
        }

        const int64_t liveNotes = q.liveNoteCount();
        const auto inView = [&](int64_t seq) {
            return useKeep ? keep.count(seq) > 0 : leaveOut.count(seq) == 0;
        };
        std::vector<int64_t> ordered;
        // When the title hits fill the page, no other match needs ranking.
        if (!afterSeq && !trash &&
            terms.size() <= size_t(SearchRanking::kTitleFirstMaxPhrases) &&
            (!useKeep || int64_t(keep.size()) * 4 >= liveNotes) &&
            rankTitleHitsFirst(q, terms, expression, inView, offset + size_t(kPageSize),
                               liveNotes, ordered))
            return pageOf(q, ordered, offset, terms);
        ordered.clear();

        // Every match in the view, grouped by its points.
        std::map<int64_t, std::vector<int64_t>, std::greater<>> byScore;
        size_t matched = 0;
        q.forEachMatch(expression, std::nullopt, [&](int64_t seq, int64_t points) {
            if (!inView(seq))
                return;
            byScore[points].push_back(seq);
            ++matched;
        });
        // Only the rows up to the page's end need ordering (all of them to find a note cursor).
        const size_t need = afterSeq ? matched : std::min(matched, offset + size_t(kPageSize));
        for (const auto& [score, seqs] : byScore) {
            if (ordered.size() >= need)
                break;
            appendByRecency(q, seqs, std::min(need - ordered.size(), seqs.size()), trash,
                            liveNotes, ordered);
        }
        size_t start = offset;
        if (afterSeq) {
            const auto it = std::find(ordered.begin(), ordered.end(), *afterSeq);
            start = it == ordered.end() ? ordered.size() : size_t(it - ordered.begin()) + 1;
        }
        return pageOf(q, ordered, start, terms);
    });
}

// The page of `ordered` from `start`, with snippets of the body around the terms.
NoteListOut NotesService::pageOf(NotesQueries& q, const std::vector<int64_t>& ordered,
                                 size_t start, const std::vector<note_text::QueryTerm>& terms) {
    NoteListOut out;
    const auto names = q.spaceNames();
    for (size_t k = start; k < ordered.size() && k < start + size_t(kPageSize); ++k) {
        const int64_t seq = ordered[k];
        auto found = q.foundNote(seq, names);
        if (!found)
            continue;
        NoteItem item = std::move(found->first);
        // The plain summary stands in when the body has no match (a title-only match).
        item.altSummary = std::move(item.summary);
        item.summary =
            note_text::highlightedSnippet(note_text::withoutTitleLine(found->second), terms);
        item.tags = q.tagsOfNote(seq);
        out.items.push_back(std::move(item));
    }
    return out;
}

// Spaces.

SpaceListOut NotesService::spaceList() {
    return m_store->read([](NotesQueries& q) { return SpaceListOut{q.spacesInOrder()}; });
}

SpaceCreateOut NotesService::spaceCreate(const std::string& name) {
    const std::string trimmed = trimmedAscii(name);
    if (trimmed.empty())
        throw CallError("space name cannot be empty");
    return m_store->write([&](NotesQueries& q) {
        SpaceCreateOut out{randomId('s')};
        q.insertSpace(out.id, trimmed, isoTime(now()));
        return out;
    });
}

void NotesService::spaceUpdate(const std::string& spaceId, const std::string& name) {
    const std::string trimmed = trimmedAscii(name);
    if (trimmed.empty())
        throw CallError("space name cannot be empty");
    m_store->write([&](NotesQueries& q) {
        if (!q.renameSpace(spaceId, trimmed))
            throw spaceNotFound(spaceId);
    });
}

void NotesService::spaceDelete(const std::string& spaceId) {
    // Its notes, in the trash or not, move to the inbox: deleting a space never deletes notes.
    m_store->write([&](NotesQueries& q) {
        if (!q.deleteSpace(spaceId))
            throw spaceNotFound(spaceId);
    });
}

void NotesService::spaceUpdateOrder(const std::string& spaceId,
                                    const std::optional<std::string>& prevId,
                                    const std::optional<std::string>& nextId) {
    m_store->write([&](NotesQueries& q) {
        std::vector<std::string> order;
        for (const auto& space : q.spacesInOrder())
            order.push_back(space.id);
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
            q.setSpacePosition(order[k], int64_t(k));
    });
}

// Tags.

std::vector<NotesService::TagNode>
NotesService::visibleTags(NotesQueries& q, const std::optional<std::string>& spaceId,
                          bool isDeleted) {
    const NotesView view = viewOf(spaceId);
    std::vector<TagNode> nodes;
    std::unordered_map<int64_t, size_t> index;
    for (auto& tag : q.tags()) {
        TagNode node;
        node.id = tag.id;
        node.parentId = tag.parentId;
        node.name = std::move(tag.name);
        node.fullPath = std::move(tag.fullPath);
        index[node.id] = nodes.size();
        nodes.push_back(std::move(node));
    }
    const bool inTrash = isDeleted || view.trash();
    for (const auto& [tagId, n] : q.tagCounts(inTrash, countKey(view))) {
        const auto it = index.find(tagId);
        if (it == index.end())
            continue;
        nodes[it->second].noteCount = n;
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
    const auto nodes =
        m_store->read([&](NotesQueries& q) { return visibleTags(q, spaceId, isDeleted); });
    for (const auto& node : nodes) {
        if (node.parentId != parent)
            continue;
        out.items.push_back(TagListItem{std::to_string(node.id), node.fullPath,
                                        node.hasVisibleChildren, node.noteCount});
    }
    return out;
}

TagFlatListOut NotesService::tagFlatListWithNoteCount(const std::optional<std::string>& spaceId,
                                                      bool isDeleted, uint32_t page) {
    if (page == 0)
        page = 1;
    const auto nodes =
        m_store->read([&](NotesQueries& q) { return visibleTags(q, spaceId, isDeleted); });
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
    {
        std::lock_guard lock(m_store->writeMutex());
        m_store->refuseWhenDamaged();
        if (fresh) {
            m_store->writeLocked([&](NotesQueries& q) {
                q.clearIndex();
                q.setMeta(kRebuildMetaKey, "0");
            });
            m_indexedThrough = 0;
        }
        count = uint32_t(m_store->writer().countNotesThrough(m_indexedThrough));
    }
    while (!m_stopping) {
        // The progress marker moves only once its chunk is committed.
        std::lock_guard lock(m_store->writeMutex());
        m_store->refuseWhenDamaged();
        int64_t through = m_indexedThrough;
        const int rows = m_store->writeLocked([&](NotesQueries& q) {
            const int indexed = q.indexNotesAfter(m_indexedThrough, kRebuildChunk, through);
            if (indexed < kRebuildChunk)
                q.deleteMeta(kRebuildMetaKey);
            else
                q.setMeta(kRebuildMetaKey, std::to_string(through));
            return indexed;
        });
        const bool finished = rows < kRebuildChunk;
        count += uint32_t(rows);
        m_indexedThrough = finished ? INT64_MAX : through;
        if (finished)
            break;
    }
    return count;
}

} // namespace corelib
