#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace corelib {

// How well a note matches a search, as the index computes it per matching note: for every
// phrase of the query, ten points per hit in the title and one per hit in the body, each counted
// up to three. Notes with equal points are ordered by recency by the caller.
//
// A note without a title hit thus scores at most three per phrase, which lets a search bound
// what the notes it has not read yet can score once it knows the notes with title hits.
//
// Unlike bm25 it reads no document lengths, which is what makes ranking tens of thousands of
// matches of a common word affordable.
class SearchRanking {
public:
    static constexpr const char* kFunctionName = "tulm_rank";
    static constexpr int kMaxHitsCounted = 3;
    static constexpr int kTitlePoints = 10;

    static fts5_extension_function fts5Function();

    // On the titles' index: every phrase's hits in the row, each counted up to kMaxHitsCounted,
    // two bits per phrase from the lowest (up to kMaxHitPhrases phrases).
    static constexpr const char* kHitsFunctionName = "tulm_hits";
    static constexpr int kMaxHitPhrases = 31;
    static fts5_extension_function hitsFunction();
    static int hitsOf(int64_t packed, int phrase) { return int((packed >> (2 * phrase)) & 3); }
};

} // namespace corelib
