#include "notes/search_ranking.h"

#include <algorithm>

namespace corelib {

namespace {

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
          sqlite3_value** argv) {
    int score = 0;
    int phrases = api->xPhraseCount(fts);
    // An optional argument counts only the query's first phrases, for an expression that adds
    // filtering phrases after them.
    if (argc >= 1 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        phrases = std::min(phrases, sqlite3_value_int(argv[0]));
    for (int phrase = 0; phrase < phrases; ++phrase) {
        Fts5PhraseIter it;
        int column = -1;
        int offset = -1;
        int titleHits = 0;
        int bodyHits = 0;
        if (api->xPhraseFirst(fts, phrase, &it, &column, &offset) != SQLITE_OK)
            continue;
        // Hits come column by column, the title first.
        while (column >= 0 && bodyHits < SearchRanking::kMaxHitsCounted) {
            if (column == 0)
                ++titleHits;
            else
                ++bodyHits;
            api->xPhraseNext(fts, &it, &column, &offset);
        }
        score += 10 * std::min(titleHits, SearchRanking::kMaxHitsCounted) + bodyHits;
    }
    sqlite3_result_int(context, score);
}

} // namespace

fts5_extension_function SearchRanking::fts5Function() {
    return rank;
}

} // namespace corelib
