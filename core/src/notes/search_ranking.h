#pragma once

#include <sqlite3.h>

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
    static constexpr int kTitleFirstMaxPhrases = 4;

    static fts5_extension_function fts5Function();
};

} // namespace corelib
