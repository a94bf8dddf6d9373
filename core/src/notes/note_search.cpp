#include "notes/note_search.h"

#include "library/library.h"
#include "notes/note_text.h"
#include "notes/notes_schema.h"
#include "notes/notes_store.h"
#include "notes/search_ranking.h"
#include "notes/search_store.h"
#include "notes/search_tokenizer.h"
#include "notes/utf8.h"
#include "spaces/spaces_store.h"
#include "store/record_values.h"
#include "tags/tags_store.h"
#include "wire.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace corelib {

namespace {

// Appends `wanted` of `seqs` (live notes, or any when `anyNote`) in recency order: newest save
// first, then newest note. Looks each note up when there are few; otherwise walks the recency
// index until enough of them passed, which is short exactly when there are many.
void appendByRecency(SearchStore& q, const std::vector<int64_t>& seqs, size_t wanted, bool anyNote,
                     int64_t liveNotes, std::vector<int64_t>& ordered) {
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

// Matches grouped by their points, best first. Points are small (at most 33 per phrase), so a
// slot per value beats a tree for the tens of thousands of matches of a common word.
class ScoreGroups {
public:
    void add(int64_t points, int64_t seq) {
        const size_t slot = size_t(std::max<int64_t>(points, 0));
        if (slot >= m_groups.size())
            m_groups.resize(slot + 1);
        m_groups[slot].push_back(seq);
        ++m_count;
    }
    size_t count() const { return m_count; }
    // Appends the first `need` matches in ranking order: points, then recency.
    void appendBest(SearchStore& q, size_t need, bool anyNote, int64_t liveNotes,
                    std::vector<int64_t>& ordered) const {
        for (auto it = m_groups.rbegin(); it != m_groups.rend() && ordered.size() < need; ++it)
            if (!it->empty())
                appendByRecency(q, *it, std::min(need - ordered.size(), it->size()), anyNote,
                                liveNotes, ordered);
    }

private:
    std::vector<std::vector<int64_t>> m_groups;
    size_t m_count = 0;
};

// Long bodies are indexed in blocks, rows of their own below zero (see SearchStore::index): such
// a note's own row holds its title, its blocks its body, and their body hits count up to three
// together.
struct BlockedNotes {
    std::unordered_map<int64_t, int64_t> noteOfRow;
    std::unordered_set<int64_t> notes;

    explicit BlockedNotes(SearchStore& q) {
        for (const auto& [row, seq] : q.blockRows()) {
            noteOfRow.emplace(row, seq);
            notes.insert(seq);
        }
    }
    // Whether a row of the index is a whole note.
    bool wholeNote(int64_t row) const { return row > 0 && (notes.empty() || !notes.count(row)); }
};

struct BlockedMatch {
    int64_t seq = 0;
    int64_t points = 0;
    bool titleHit = false;
};

// The index read over row ranges by a walk of notes newest first (rows follow creation, so
// recent notes lie close together): a chunk's notes below the rows read so far are scored from
// one read of the range down to them while the rows between cost less than looking them up.
struct RowScan {
    // Costs in rows of the index read: opening the index at a row (a range's start, or a note
    // looked up on its own) seeks in every segment of it.
    static constexpr int64_t kSeekCost = 512;
    std::unordered_map<int64_t, int64_t> scanned; // the matches in rows at or above `from`
    int64_t from = INT64_MAX;

    // Adds the rows read to `cost`. Notes indexed in blocks are looked up on their own.
    void readBelow(SearchStore& q, const std::string& expression, const std::vector<int64_t>& chunk,
                   const BlockedNotes& blocked, int64_t& cost) {
        std::vector<int64_t> below;
        for (const int64_t seq : chunk)
            if (seq < from && !blocked.notes.count(seq))
                below.push_back(seq);
        if (below.empty())
            return;
        std::sort(below.begin(), below.end(), std::greater<>());
        // Down from the highest while the rows between cost less than looking notes up.
        const int64_t highest = from == INT64_MAX ? below.front() : from;
        int64_t lowest = INT64_MAX;
        for (const int64_t seq : below) {
            if (highest - seq > int64_t(chunk.size()) + kSeekCost)
                break;
            lowest = seq;
        }
        if (lowest == INT64_MAX)
            return;
        cost += kSeekCost;
        for (const auto& [row, points] : q.matchesInRows(expression, lowest, from)) {
            scanned.emplace(row, points);
            ++cost;
        }
        from = lowest;
    }

    // The points of note `seq`: a note indexed in blocks from `blockedPoints`, one in the rows
    // read from them, any other looked up on its own unless that takes `cost` past `limit`
    // (then `over`, and nothing).
    template <typename BlockedPoints>
    std::optional<int64_t> pointsOf(SearchStore& q, const std::string& expression, int64_t seq,
                                    const BlockedNotes& blocked, const BlockedPoints& blockedPoints,
                                    int64_t& cost, int64_t limit, bool& over) const {
        if (blocked.notes.count(seq))
            return blockedPoints(seq);
        if (seq >= from) {
            if (const auto it = scanned.find(seq); it != scanned.end())
                return it->second;
            return std::nullopt;
        }
        cost += kSeekCost;
        if (cost > limit) {
            over = true;
            return std::nullopt;
        }
        return q.pointsOfRow(expression, seq);
    }
};

// A walk of the notes newest first, chunk by chunk: `runChunk` scores the notes gathered in
// `chunk` (at most `chunkSize`, which it may change) and says whether to go on. True when it
// filled the page.
enum class Walk { going, filled, stopped };

template <typename RunChunk>
bool walkByRecency(SearchStore& q, std::vector<int64_t>& chunk, const size_t& chunkSize,
                   const RunChunk& runChunk) {
    Walk state = Walk::going;
    q.forEachByRecency([&](int64_t seq) {
        chunk.push_back(seq);
        if (chunk.size() >= chunkSize)
            state = runChunk();
        return state == Walk::going;
    });
    if (state == Walk::going && !chunk.empty())
        state = runChunk();
    return state == Walk::filled;
}

// The notes kept in blocks that match every term, with their points.
std::vector<BlockedMatch> matchBlockedNotes(SearchStore& q, const BlockedNotes& blocked,
                                            const std::vector<note_text::QueryTerm>& terms) {
    std::unordered_map<int64_t, BlockedMatch> found;
    for (const int64_t seq : blocked.notes)
        found[seq].seq = seq;
    for (const auto& term : terms) {
        const std::string phrase = note_text::matchExpression({term});
        std::unordered_map<int64_t, int64_t> bodyHits;
        q.forEachBlockMatch(phrase, [&](int64_t row, int64_t points) {
            const auto owner = blocked.noteOfRow.find(row);
            if (owner != blocked.noteOfRow.end())
                bodyHits[owner->second] += points;
        });
        for (auto it = found.begin(); it != found.end();) {
            const int64_t title = q.pointsOfRow(phrase, it->first).value_or(0);
            const int64_t body =
                std::min<int64_t>(bodyHits[it->first], SearchRanking::kMaxHitsCounted);
            if (title == 0 && body == 0) {
                it = found.erase(it);
                continue;
            }
            it->second.points += title + body;
            it->second.titleHit = it->second.titleHit || title > 0;
            ++it;
        }
    }
    std::vector<BlockedMatch> out;
    for (const auto& [seq, match] : found)
        out.push_back(match);
    return out;
}

// Ranks a search whose title hits outrank everything else (see SearchRanking) by its title hits
// alone, which a column filter lets the index find without ranking every other match. False,
// with `ordered` unfinished, when they do not fill the page; the caller then ranks every match.
template <typename InView>
bool rankTitleHitsFirst(SearchStore& q, const std::vector<note_text::QueryTerm>& terms,
                        const std::string& expression, const InView& inView,
                        const std::vector<BlockedMatch>& blocked, size_t need, int64_t liveNotes,
                        std::vector<int64_t>& ordered) {
    std::string titles;
    for (const auto& term : terms)
        titles += (titles.empty() ? "" : " OR ") + note_text::matchExpression({term});
    ScoreGroups byScore;
    q.forEachMatch("(" + expression + ") AND {title} : (" + titles + ")", int(terms.size()),
                   [&](int64_t seq, int64_t points) {
                       if (inView(seq))
                           byScore.add(points, seq);
                   });
    for (const auto& match : blocked)
        if (match.titleHit)
            byScore.add(match.points, match.seq);
    if (byScore.count() < need)
        return false;
    byScore.appendBest(q, need, false, liveNotes, ordered);
    return true;
}

// The hits of a one-phrase `term` in `text`, counted up to what the ranking counts: the phrase
// at each place its tokens follow one another, as the index matches it.
int64_t phraseHits(std::string_view text, const note_text::QueryTerm& term) {
    struct Walk {
        const note_text::QueryTerm* term;
        std::vector<std::string> recent; // the last tokens, as many as the phrase has
        size_t next = 0;                 // where the oldest of them is in `recent`
        size_t seen = 0;
        int64_t hits = 0;
    } walk{&term, std::vector<std::string>(term.tokens.size())};
    SearchTokenizer::tokenize(
        text, &walk, [](void* data, const char* token, int length, int, int, bool) -> int {
            auto& w = *static_cast<Walk*>(data);
            const size_t n = w.term->tokens.size();
            w.recent[w.next].assign(token, size_t(length));
            w.next = (w.next + 1) % n;
            if (++w.seen < n)
                return 0;
            // `next` is back at the oldest token: the phrase's first.
            for (size_t m = 0; m < n; ++m) {
                const std::string& got = w.recent[(w.next + m) % n];
                const std::string& want = w.term->tokens[m];
                const bool matches = m + 1 == n && w.term->prefixLast
                                         ? got.compare(0, want.size(), want) == 0
                                         : got == want;
                if (!matches)
                    return 0;
            }
            return ++w.hits >= SearchRanking::kMaxHitsCounted ? 1 : 0;
        });
    return walk.hits;
}

// The notes of one title-point group in ranking order, by body points, newest first. Bodies are
// read newest first only until `take` notes have the most body points (at most `bodyMost`);
// `bodyPoints` gives a note's, or nothing for a note that does not match every phrase.
template <typename BodyPoints>
std::vector<int64_t> rankGroupByBody(SearchStore& q, const std::vector<int64_t>& seqs, size_t take,
                                     int64_t bodyMost, const BodyPoints& bodyPoints) {
    auto keyed = q.updatedMsOf(seqs);
    std::sort(keyed.begin(), keyed.end(), std::greater<>());
    std::vector<std::vector<int64_t>> byBody(size_t(bodyMost) + 1);
    for (const auto& [updated, seq] : keyed) {
        const std::optional<int64_t> body = bodyPoints(seq);
        if (!body)
            continue;
        byBody[size_t(*body)].push_back(seq);
        if (byBody.back().size() >= take)
            break;
    }
    std::vector<int64_t> ranked;
    for (auto it = byBody.rbegin(); it != byBody.rend(); ++it)
        ranked.insert(ranked.end(), it->begin(), it->end());
    return ranked;
}

// Ranks a one-phrase search of several tokens by its title hits when they fill the page. Matching
// such a phrase at every place in every body costs the most of any search, while in titles it is
// cheap; and title points (tens) outrank body points (at most three). So the title hits are
// found in titles alone, and body hits are counted from the text only for the notes of the
// title-point groups the page reaches, newest first, as far as ordering the page needs. False,
// with `ordered` unfinished, when the title hits do not fill the page.
template <typename InView>
bool rankTitleHitsOfOnePhrase(SearchStore& q, const note_text::QueryTerm& term,
                              const std::string& expression, const InView& inView,
                              const BlockedNotes& blockedNotes,
                              const std::vector<BlockedMatch>& blocked, size_t need,
                              std::vector<int64_t>& ordered) {
    constexpr int64_t kTitleHitPoints = 10; // a body gives less than one title hit
    std::map<int64_t, std::vector<int64_t>, std::greater<>> byTitle; // title points: notes
    std::unordered_map<int64_t, int64_t> blockedPoints;
    size_t count = 0;
    // From the index of titles alone, whose lists hold no body's words: the points the ranking
    // gives there are the title points.
    for (const auto& [seq, points] : q.titleMatchesOfOnePhrase(expression))
        if (blockedNotes.wholeNote(seq) && inView(seq)) {
            byTitle[points - points % kTitleHitPoints].push_back(seq);
            ++count;
        }
    for (const auto& match : blocked)
        if (match.titleHit && inView(match.seq)) {
            const int64_t body = match.points % kTitleHitPoints;
            byTitle[match.points - body].push_back(match.seq);
            blockedPoints.emplace(match.seq, body);
            ++count;
        }
    if (count < need)
        return false;
    for (const auto& [title, seqs] : byTitle) {
        if (ordered.size() >= need)
            break;
        const size_t take = std::min(need - ordered.size(), seqs.size());
        const auto ranked = rankGroupByBody(
            q, seqs, take, SearchRanking::kMaxHitsCounted,
            [&](int64_t seq) -> std::optional<int64_t> {
                const auto found = blockedPoints.find(seq);
                return found != blockedPoints.end() ? found->second
                                                    : phraseHits(q.bodyOf(seq), term);
            });
        for (const int64_t seq : ranked) {
            if (ordered.size() >= need)
                break;
            ordered.push_back(seq);
        }
    }
    return true;
}

// When `need` notes in the view score the most a query can give, they are the first `need` of
// its ranking in recency order, whatever the other matches score: walking the notes newest first
// finds them without ranking every match, which is what a query of one or two letters matching
// nearly every note needs. The walk takes the notes in growing chunks and scores each chunk from
// one read of the index over the rows its notes lie in (rows follow creation, so recent notes lie
// close together); a note saved long after it was made is looked up on its own. False, with
// `ordered` unfinished, when too few notes reach the top score for the walk to pay; the caller
// then ranks every match.
template <typename InView, typename BlockedPoints>
bool rankTopScorersByRecency(SearchStore& q, const std::string& expression, size_t phrases,
                             const InView& inView, const BlockedNotes& blocked,
                             const BlockedPoints& blockedPoints, size_t need,
                             std::vector<int64_t>& ordered) {
    // Past this the walk would cost about what ranking every match of a common word does.
    constexpr int64_t kBudget = 16384;
    // Enough notes to judge from their hits whether the walk will pay.
    constexpr size_t kFirstChunk = 256;
    const int64_t top = int64_t(SearchRanking::kMaxPhrasePoints) * int64_t(phrases);

    RowScan rows;
    int64_t cost = 0;
    int64_t walked = 0;
    std::vector<int64_t> chunk;
    size_t chunkSize = kFirstChunk;
    const auto runChunk = [&]() -> Walk {
        walked += int64_t(chunk.size());
        cost += int64_t(chunk.size());
        // Notes saved long after they were made may not spend the budget before the hits can
        // be judged.
        const int64_t limit = walked <= int64_t(kFirstChunk) ? kBudget / 4 : kBudget;
        rows.readBelow(q, expression, chunk, blocked, cost);
        for (const int64_t seq : chunk) {
            if (!inView(seq))
                continue;
            bool over = false;
            const std::optional<int64_t> points =
                rows.pointsOf(q, expression, seq, blocked, blockedPoints, cost, limit, over);
            if (over)
                return Walk::stopped;
            if (points && *points >= top) {
                ordered.push_back(seq);
                if (ordered.size() >= need)
                    return Walk::filled;
            }
        }
        chunk.clear();
        const auto hits = int64_t(ordered.size());
        if (cost > limit || hits == 0)
            return Walk::stopped;
        // The rest of the walk at the rate of the hits so far, a row of the walk and about one
        // of the index for each note.
        const int64_t rest = (int64_t(need) - hits) * walked / hits;
        if (cost + 2 * rest > kBudget)
            return Walk::stopped;
        chunkSize = size_t(std::clamp<int64_t>(rest + rest / 4, 64, int64_t(chunkSize) * 2));
        return Walk::going;
    };
    return walkByRecency(q, chunk, chunkSize, runChunk);
}

// Ranks a search of at most three phrases by its title hits. With that few phrases a body gives
// fewer points than one title hit, so the matches fall in groups by their title points, each
// group above the next. The groups are taken from the index of titles alone, whose lists stay
// short where a common word's list in the whole index runs through nearly every body: for one
// phrase every group, for more only the notes with title hits of two phrases or more (no note
// with title hits of one phrase scores above them), found from the phrases' lists together. A
// small group is ranked from its notes' texts. Below a large group, or below the groups found,
// the next notes of the ranking are those of the next group with the most body points; while
// enough of them are among the newest notes, a walk newest first finds them, scoring each chunk
// of notes from one read of the whole index over the rows the chunk lies in. False, with
// `ordered` unfinished, when neither pays; the caller then ranks the matches another way.
constexpr size_t kTitleGroupsMaxPhrases = 3;
static_assert(int64_t(kTitleGroupsMaxPhrases) * SearchRanking::kMaxHitsCounted < 10,
              "the body gives fewer points than one title hit");

template <typename InView, typename BlockedPoints>
bool rankByTitleGroups(SearchStore& q, const std::vector<note_text::QueryTerm>& terms,
                       const std::string& expression, bool walkable, const InView& inView,
                       const BlockedNotes& blockedNotes, const std::vector<BlockedMatch>& blocked,
                       const BlockedPoints& blockedPoints, size_t need, int64_t liveNotes,
                       std::vector<int64_t>& ordered) {
    constexpr int64_t kTitleHitPoints = 10;
    constexpr int64_t kOnePhraseTitlePoints = kTitleHitPoints * SearchRanking::kMaxHitsCounted;
    // A group ranked from its texts reads each note's body.
    constexpr size_t kRankedGroupMax = 64;
    constexpr size_t kPairTitlesMax = 1024;
    const size_t phrases = terms.size();
    const int64_t bodyMost = int64_t(phrases) * SearchRanking::kMaxHitsCounted;

    // Title points: notes, each with its points when kept in blocks.
    std::map<int64_t, std::vector<std::pair<int64_t, std::optional<int64_t>>>, std::greater<>>
        groups;
    // The groups below the lowest one found hold the notes not found here.
    int64_t lowest = 0;
    if (phrases == 1) {
        for (const auto& [seq, points] : q.titleMatchesOfOnePhrase(expression))
            if (blockedNotes.wholeNote(seq) && inView(seq))
                groups[points - points % kTitleHitPoints].emplace_back(seq, std::nullopt);
        lowest = kTitleHitPoints;
    } else {
        std::string pairs;
        for (size_t a = 0; a < phrases; ++a)
            for (size_t b = a + 1; b < phrases; ++b)
                pairs += (pairs.empty() ? "(" : " OR (") + note_text::matchExpression({terms[a]}) +
                         " AND " + note_text::matchExpression({terms[b]}) + ")";
        // Each title is read to count its hits: past this many, ranking every match costs less
        // (titles that all hold the words, as notes named by their first sentence do).
        const std::vector<int64_t> titled = q.titleRows(pairs);
        if (titled.size() > kPairTitlesMax)
            return false;
        for (const int64_t seq : titled) {
            if (!blockedNotes.wholeNote(seq) || !inView(seq))
                continue;
            const std::string title = q.titleOf(seq);
            int64_t points = 0;
            for (const auto& term : terms)
                points += kTitleHitPoints * phraseHits(title, term);
            if (points > kOnePhraseTitlePoints)
                groups[points].emplace_back(seq, std::nullopt);
        }
        lowest = kOnePhraseTitlePoints + kTitleHitPoints;
    }
    for (const auto& match : blocked) {
        const int64_t title = match.points - match.points % kTitleHitPoints;
        if (title >= lowest && inView(match.seq))
            groups[title].emplace_back(match.seq, match.points);
    }

    std::unordered_set<int64_t> placed;
    // The group the walk looks in: the first large one, else the one below those found.
    int64_t next = lowest - kTitleHitPoints;
    for (const auto& [title, group] : groups) {
        if (ordered.size() >= need)
            return true;
        if (group.size() > kRankedGroupMax) {
            next = title;
            break;
        }
        // By body points, newest first, every note matching every phrase; done once the top
        // body points fill the page.
        std::vector<int64_t> seqs;
        std::unordered_map<int64_t, std::optional<int64_t>> known;
        for (const auto& [seq, points] : group) {
            seqs.push_back(seq);
            known.emplace(seq, points);
        }
        const auto ranked = rankGroupByBody(
            q, seqs, need - ordered.size(), bodyMost,
            [&](int64_t seq) -> std::optional<int64_t> {
                if (const auto& points = known.at(seq))
                    return *points % kTitleHitPoints;
                const std::string text = q.bodyOf(seq);
                const std::string titleText = phrases > 1 ? q.titleOf(seq) : std::string();
                int64_t body = 0;
                bool matches = true;
                for (const auto& term : terms) {
                    const int64_t hits = phraseHits(text, term);
                    if (hits == 0 && phrases > 1 && phraseHits(titleText, term) == 0)
                        matches = false;
                    body += hits;
                }
                return matches ? std::optional(body) : std::nullopt;
            });
        for (const int64_t seq : ranked) {
            if (ordered.size() >= need)
                return true;
            ordered.push_back(seq);
            placed.insert(seq);
        }
    }
    if (ordered.size() >= need)
        return true;
    if (!walkable || next < 0)
        return false;
    // Of several phrases the walk looks for title hits no title may hold: when none holds any
    // of the phrases, every note scores by its body alone and the walk could only spend its
    // budget (two words common in bodies took six times as long).
    if (phrases > 1) {
        std::string any;
        for (const auto& term : terms)
            any += (any.empty() ? "" : " OR ") + note_text::matchExpression({term});
        if (!q.anyTitleMatches(any))
            return false;
    }

    // The walk: the notes scoring `target` (group `next` with the most body points), newest
    // first. Of one phrase the group's size tells how far the walk would go at least; counted
    // as if a third of the group had the most body points.
    const int64_t target = next + bodyMost;
    const size_t take = need - ordered.size();
    const int64_t budget = std::max<int64_t>(liveNotes / 8, 4096);
    if (phrases == 1 && next > 0) {
        const auto it = groups.find(next);
        const double members = it == groups.end() ? 0.0 : double(it->second.size());
        if (members == 0 || 3.0 * double(take) * double(liveNotes) / members > double(budget))
            return false;
    }
    RowScan rows;
    int64_t cost = 0;
    int64_t found = 0;
    std::vector<int64_t> chunk;
    size_t chunkSize = 256;
    const auto runChunk = [&]() -> Walk {
        cost += int64_t(chunk.size());
        rows.readBelow(q, expression, chunk, blockedNotes, cost);
        for (const int64_t seq : chunk) {
            if (!inView(seq) || placed.count(seq))
                continue;
            bool over = false;
            const std::optional<int64_t> points =
                rows.pointsOf(q, expression, seq, blockedNotes, blockedPoints, cost, budget, over);
            if (over)
                return Walk::stopped;
            if (points && *points == target) {
                ordered.push_back(seq);
                ++found;
                if (ordered.size() >= need)
                    return Walk::filled;
            }
        }
        chunk.clear();
        // Once a few chunks are in, the whole walk at the rate of the notes found so far (the
        // first chunks find too few to tell more than that it will not pay).
        if (cost > budget ||
            (cost >= budget / 6 && (found == 0 || cost * int64_t(take) / found > 2 * budget)))
            return Walk::stopped;
        chunkSize *= 2;
        return Walk::going;
    };
    return walkByRecency(q, chunk, chunkSize, runChunk);
}

// Whether every prefix of `terms` is one the index keeps lists of; a longer one is read by
// merging the lists of every word it begins.
bool prefixesInIndex(const std::vector<note_text::QueryTerm>& terms) {
    return std::all_of(terms.begin(), terms.end(), [](const note_text::QueryTerm& term) {
        return !term.prefixLast ||
               utf8::codePoints(term.tokens.back()).size() <= kSearchIndexedPrefixChars;
    });
}

// The page of `ordered` from `start`, with snippets of the body around the terms.
NoteListOut pageOf(SqliteConnection& c, const std::vector<int64_t>& ordered, size_t start,
                   const std::vector<note_text::QueryTerm>& terms) {
    SearchStore q(c);
    TagsStore tags(c);
    NoteListOut out;
    const auto names = SpacesStore(c).names();
    for (size_t k = start; k < ordered.size() && k < start + size_t(kNotePageSize); ++k) {
        const int64_t seq = ordered[k];
        auto found = q.foundNote(seq, names);
        if (!found)
            continue;
        NoteItem item = std::move(found->first);
        // The plain summary stands in when the body has no match (a title-only match).
        item.altSummary = std::move(item.summary);
        item.summary =
            note_text::searchSnippet(found->second, terms);
        item.tags = tags.pathsOfNote(seq);
        out.items.push_back(std::move(item));
    }
    return out;
}

} // namespace

NoteListOut searchNotes(Library& library, NotesView view, const std::vector<std::string>& tagPaths,
                        const std::optional<std::string>& cursor, const std::string& query) {
    const auto terms = note_text::parseQuery(query);
    if (terms.empty())
        return {};

    return library.access().read([&](SqliteConnection& c) {
        NoteListOut empty;
        SearchStore q(c);
        // A beginning longer than the index's prefixes is read by merging the lists of every
        // word it begins, at each read; when it begins one word only, that word's own list gives
        // the same matches at the same places.
        std::vector<note_text::QueryTerm> indexTerms = terms;
        for (auto& term : indexTerms)
            if (term.prefixLast &&
                utf8::codePoints(term.tokens.back()).size() > kSearchIndexedPrefixChars)
                if (auto word = q.onlyWordBeginning(term.tokens.back())) {
                    term.tokens.back() = std::move(*word);
                    term.prefixLast = false;
                }
        const std::string expression = note_text::matchExpression(indexTerms);
        TagsStore tags(c);
        if (!resolveTags(tags, tagPaths, view))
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
                afterSeq = NotesStore(c).seqOf(*cursor);
                if (!afterSeq)
                    throw CallError("note not found: " + *cursor);
            }
        }

        const int64_t liveNotes = NotesStore(c).liveCount();
        const auto inView = [&](int64_t seq) {
            return useKeep ? keep.count(seq) > 0 : leaveOut.empty() || leaveOut.count(seq) == 0;
        };
        const BlockedNotes blocked(q);
        std::optional<std::vector<BlockedMatch>> blockedMatches; // once asked for
        const auto matchesInBlocks = [&]() -> const std::vector<BlockedMatch>& {
            if (!blockedMatches)
                blockedMatches = blocked.notes.empty() ? std::vector<BlockedMatch>()
                                                       : matchBlockedNotes(q, blocked, indexTerms);
            return *blockedMatches;
        };
        std::vector<int64_t> ordered;
        // A prefix longer than the index's prefixes is read by merging every word it begins,
        // which costs about what ranking its matches does: the walk would pay it twice.
        const bool prefixesIndexed = prefixesInIndex(terms);
        if (prefixesIndexed && !afterSeq && !trash &&
            (!useKeep || int64_t(keep.size()) * 4 >= liveNotes)) {
            const auto blockedPoints = [&](int64_t seq) -> std::optional<int64_t> {
                for (const auto& match : matchesInBlocks())
                    if (match.seq == seq)
                        return match.points;
                return std::nullopt;
            };
            if (rankTopScorersByRecency(q, expression, terms.size(), inView, blocked,
                                        blockedPoints, offset + size_t(kNotePageSize), ordered))
                return pageOf(c, ordered, offset, terms);
            ordered.clear();
        }
        // When the title hits fill the page, no other match needs ranking. Finding them reads
        // the index's lists once more, which for one phrase pays only when ranking it in the
        // index would merge the lists of every word a long prefix begins twice (once for the
        // statement, once inside it) and score each of their notes.
        const bool titleHitsFirst =
            !afterSeq && !trash && (terms.size() > 1 || !prefixesIndexed) &&
            terms.size() <= size_t(SearchRanking::kTitleFirstMaxPhrases) &&
            (!useKeep || int64_t(keep.size()) * 4 >= liveNotes);
        // Several phrases may fall in different blocks of a long body: those notes are matched
        // phrase by phrase (one phrase ranking every match adds up its blocks' hits instead).
        const bool titleGroups = !afterSeq && !trash && terms.size() <= kTitleGroupsMaxPhrases &&
                                 (!useKeep || int64_t(keep.size()) * 4 >= liveNotes);
        std::vector<BlockedMatch> blockedInView;
        if (titleHitsFirst || titleGroups || terms.size() > 1)
            for (const auto& match : matchesInBlocks())
                if (inView(match.seq))
                    blockedInView.push_back(match);
        if (titleGroups) {
            const auto blockedPoints = [&](int64_t seq) -> std::optional<int64_t> {
                for (const auto& match : blockedInView)
                    if (match.seq == seq)
                        return match.points;
                return std::nullopt;
            };
            // The walk reads the whole index by ranges, which a prefix longer than the index's
            // prefixes would make merge every word it begins at each read.
            const bool walkable = prefixesInIndex(indexTerms);
            // Of one phrase the groups below the first few are found only by the walk.
            if ((walkable || terms.size() > 1) &&
                rankByTitleGroups(q, indexTerms, expression, walkable, inView, blocked,
                                  blockedInView, blockedPoints, offset + size_t(kNotePageSize),
                                  liveNotes, ordered))
                return pageOf(c, ordered, offset, terms);
            ordered.clear();
        }
        if (titleHitsFirst &&
            rankTitleHitsFirst(q, indexTerms, expression,
                               [&](int64_t row) { return blocked.wholeNote(row) && inView(row); },
                               blockedInView, offset + size_t(kNotePageSize), liveNotes, ordered))
            return pageOf(c, ordered, offset, terms);
        ordered.clear();
        if (!afterSeq && !trash && terms.size() == 1 && terms.front().tokens.size() > 1 &&
            rankTitleHitsOfOnePhrase(q, indexTerms.front(), expression, inView, blocked,
                                     matchesInBlocks(), offset + size_t(kNotePageSize), ordered))
            return pageOf(c, ordered, offset, terms);
        ordered.clear();
        ScoreGroups byScore;
        const auto take = [&](int64_t seq, int64_t points) {
            if (inView(seq))
                byScore.add(points, seq);
        };
        if (terms.size() == 1) {
            // One phrase: ranking every match inside the index costs less than going through a
            // statement per match.
            std::unordered_map<int64_t, std::pair<int64_t, int64_t>> split; // title, body
            for (const auto& [row, points] : q.matchesOfOnePhrase(expression)) {
                if (blocked.wholeNote(row)) {
                    take(row, points);
                } else if (row > 0) {
                    split[row].first += points;
                } else if (const auto owner = blocked.noteOfRow.find(row);
                           owner != blocked.noteOfRow.end()) {
                    split[owner->second].second += points;
                }
            }
            for (const auto& [seq, points] : split)
                take(seq, points.first +
                              std::min<int64_t>(points.second, SearchRanking::kMaxHitsCounted));
        } else {
            // Every match in the view, grouped by its points.
            q.forEachMatch(expression, std::nullopt, [&](int64_t row, int64_t points) {
                if (blocked.wholeNote(row))
                    take(row, points);
            });
            for (const auto& match : blockedInView)
                byScore.add(match.points, match.seq);
        }
        // Only the rows up to the page's end need ordering (all of them to find a note cursor).
        const size_t matched = byScore.count();
        const size_t need = afterSeq ? matched : std::min(matched, offset + size_t(kNotePageSize));
        byScore.appendBest(q, need, trash, liveNotes, ordered);
        size_t start = offset;
        if (afterSeq) {
            const auto it = std::find(ordered.begin(), ordered.end(), *afterSeq);
            start = it == ordered.end() ? ordered.size() : size_t(it - ordered.begin()) + 1;
        }
        return pageOf(c, ordered, start, terms);
    });
}

} // namespace corelib
