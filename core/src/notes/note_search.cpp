#include "notes/note_search.h"

#include "library/library.h"
#include "notes/note_text.h"
#include "notes/search_ranking.h"
#include "notes/search_store.h"
#include "spaces/spaces_store.h"
#include "store/record_values.h"
#include "tags/tags_store.h"
#include "wire.h"

#include <algorithm>
#include <climits>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace corelib {

namespace {

// A match as the walk meets it: matches come newest first, so `order` breaks ties of points.
struct Ranked {
    int64_t points = 0;
    size_t order = 0;
    int64_t key = 0;
};

// The best `need` matches by points, newest first among equals; every match when `need` is 0.
class TopMatches {
public:
    explicit TopMatches(size_t need) : m_need(need) {}

    bool full() const { return m_need > 0 && m_heap.size() == m_need; }
    // The points a later (older) match must beat to get in.
    int64_t floor() const { return m_heap.top().points; }

    void offer(const Ranked& match) {
        if (m_need == 0 || m_heap.size() < m_need) {
            m_heap.push(match);
        } else if (match.points > m_heap.top().points) {
            m_heap.pop();
            m_heap.push(match);
        }
    }

    std::vector<int64_t> keysInOrder() {
        std::vector<Ranked> all;
        all.reserve(m_heap.size());
        for (; !m_heap.empty(); m_heap.pop())
            all.push_back(m_heap.top());
        std::sort(all.begin(), all.end(), [](const Ranked& a, const Ranked& b) {
            return a.points != b.points ? a.points > b.points : a.order < b.order;
        });
        std::vector<int64_t> keys;
        keys.reserve(all.size());
        for (const auto& match : all)
            keys.push_back(match.key);
        return keys;
    }

private:
    struct Worse {
        // The heap's top is the worst kept: fewest points, then the oldest.
        bool operator()(const Ranked& a, const Ranked& b) const {
            return a.points != b.points ? a.points > b.points : a.order < b.order;
        }
    };
    size_t m_need;
    std::priority_queue<Ranked, std::vector<Ranked>, Worse> m_heap;
};

// The most points a match the walk has not reached yet can have. Without a title hit a note
// scores at most kMaxHitsCounted per term; the notes with title hits are known from the titles'
// index, with what their titles give them.
class UnseenBound {
public:
    UnseenBound(std::vector<std::pair<int64_t, int64_t>> titleNotes, int64_t bodyOnly)
        : m_notes(std::move(titleNotes)), m_bodyOnly(bodyOnly) {
        std::sort(m_notes.begin(), m_notes.end(), std::greater<>());
        m_suffixMax.resize(m_notes.size() + 1, bodyOnly);
        for (size_t k = m_notes.size(); k-- > 0;)
            m_suffixMax[k] = std::max(m_suffixMax[k + 1], m_notes[k].second);
    }

    // For the notes with a key below `key`.
    int64_t below(int64_t key) {
        while (m_next < m_notes.size() && m_notes[m_next].first >= key)
            ++m_next;
        return m_suffixMax[m_next];
    }

private:
    std::vector<std::pair<int64_t, int64_t>> m_notes; // key, most points; newest first
    std::vector<int64_t> m_suffixMax;
    int64_t m_bodyOnly;
    size_t m_next = 0;
};

// The title-index expression that finds a title holding any of the terms, one phrase per term.
std::string anyTermExpression(const std::vector<note_text::QueryTerm>& terms) {
    std::string out;
    for (const auto& term : terms)
        out += (out.empty() ? "" : " OR ") + note_text::matchExpression({term});
    return out;
}

// The page of `ordered` from `start`, with snippets of the body around the terms.
NoteListOut pageOf(SqliteConnection& c, const std::vector<int64_t>& ordered, size_t start,
                   const std::vector<note_text::QueryTerm>& terms) {
    NoteListOut out;
    SearchStore index(c);
    TagsStore tags(c);
    const auto names = SpacesStore(c).names();
    for (size_t k = start; k < ordered.size() && k < start + size_t(kNotePageSize); ++k) {
        auto found = index.foundNote(ordered[k], names);
        if (!found)
            continue;
        NoteItem item = std::move(found->item);
        // The plain summary stands in when the body has no match (a title-only match).
        item.altSummary = std::move(item.summary);
        item.summary =
            note_text::highlightedSnippet(note_text::withoutTitleLine(found->content), terms);
        item.tags = tags.pathsOfNote(found->seq);
        out.items.push_back(std::move(item));
    }
    return out;
}

} // namespace

// The matches are read newest first, each with its points, and the walk stops once the page is
// certain: when the page's worst match has at least the points any match further down could have
// (a later match with equal points is older and comes after it). What a note further down can
// have is known from the titles' index, which is read whole: it is small, and a title hit is
// worth more than anything a body gives.
NoteListOut searchNotes(Library& library, NotesView view, const std::vector<std::string>& tagPaths,
                        const std::optional<std::string>& cursor, const std::string& query) {
    const auto terms = note_text::parseQuery(query);
    if (terms.empty())
        return {};
    const std::string expression = note_text::matchExpression(terms);

    return library.access().read([&](SqliteConnection& c) {
        NoteListOut empty;
        SearchStore index(c);
        TagsStore tags(c);
        if (!resolveTags(tags, tagPaths, view))
            return empty;

        // The index holds every note; the view is a set of notes to keep or, for all notes, the
        // trashed ones to leave out.
        std::unordered_set<int64_t> keep;
        std::unordered_set<int64_t> leaveOut;
        const bool useKeep = !view.tagIds.empty() || view.kind != NotesView::Kind::all;
        if (useKeep) {
            for (const int64_t key : index.keysInView(view))
                keep.insert(key);
            if (keep.empty())
                return empty;
        } else {
            for (const int64_t key : index.trashedKeys())
                leaveOut.insert(key);
        }
        const auto inView = [&](int64_t key) {
            return useKeep ? keep.count(key) > 0 : leaveOut.count(key) == 0;
        };

        size_t offset = 0;
        std::optional<int64_t> afterKey;
        if (cursor && !cursor->empty()) {
            if (isDecimal(*cursor)) {
                offset = size_t(std::min<int64_t>(parseOffset(*cursor), INT32_MAX));
            } else {
                afterKey = index.keyOf(*cursor);
                if (!afterKey)
                    throw CallError("note not found: " + *cursor);
            }
        }

        const int64_t perTerm = SearchRanking::kMaxHitsCounted;
        const int64_t bodyOnly = perTerm * int64_t(terms.size());
        std::vector<std::pair<int64_t, int64_t>> titleNotes;
        index.forEachTitleMatch(anyTermExpression(terms), [&](int64_t key, int64_t hits) {
            if (!inView(key))
                return;
            int64_t points = bodyOnly;
            for (size_t k = 0; k < terms.size(); ++k)
                points += SearchRanking::kTitlePoints * SearchRanking::hitsOf(hits, int(k));
            titleNotes.emplace_back(key, points);
        });
        UnseenBound unseen(std::move(titleNotes), bodyOnly);

        // A note cursor needs the whole order to find the note in.
        TopMatches top(afterKey ? 0 : offset + size_t(kNotePageSize));
        size_t order = 0;
        index.forEachMatchNewestFirst(expression, [&](int64_t key, int64_t points) {
            const int64_t mostBelow = unseen.below(key);
            if (inView(key))
                top.offer({points, order++, key});
            return !(top.full() && top.floor() >= mostBelow);
        });

        const auto ordered = top.keysInOrder();
        size_t start = offset;
        if (afterKey) {
            const auto it = std::find(ordered.begin(), ordered.end(), *afterKey);
            start = it == ordered.end() ? ordered.size() : size_t(it - ordered.begin()) + 1;
        }
        return pageOf(c, ordered, start, terms);
    });
}

} // namespace corelib
