#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace corelib {

// How well a note matches a search, as the index computes it per matching note: for every
// phrase of the query, ten points per hit in the title and one per hit in the body, each counted
// up to three. Notes with equal points are ordered by recency by the caller.
//
// Any note with a hit in its title thus outranks every note without one as long as the query has
// at most kTitleFirstMaxPhrases phrases (10 + (P - 1) > 3P): when the title hits fill a page, a
// search needs to rank only them.
//
// Unlike bm25 it reads no document lengths, which is what makes ranking tens of thousands of
// matches of a common word affordable.
class SearchRanking {
public:
    static constexpr const char* kFunctionName = "tulm_rank";
    static constexpr int kMaxHitsCounted = 3;
    // The most one phrase can give, in title and body together.
    static constexpr int kMaxPhrasePoints = 10 * kMaxHitsCounted + kMaxHitsCounted;
    static constexpr int kTitleFirstMaxPhrases = 4;

    static fts5_extension_function fts5Function();

    // (row, points) of every note matching a one-phrase query, gathered by one call of
    // kRankAllName on the query's first match into the list bound as a kMatchesPointerType
    // pointer. Walking the phrase's matches inside the index skips a statement step and a
    // function call per note, which is most of what ranking a word in every note costs.
    using Matches = std::vector<std::pair<int64_t, int64_t>>;
    static constexpr const char* kRankAllName = "tulm_rank_all";
    static constexpr const char* kMatchesPointerType = "tulm_ranked_matches";
    static fts5_extension_function rankAllFunction();
};

} // namespace corelib
