#include "notes/search_ranking.h"

#include <algorithm>

namespace corelib {

namespace {

// The points of one phrase of the query in the row `fts` stands on.
int phrasePoints(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase) {
    Fts5PhraseIter it;
    int column = -1;
    int offset = -1;
    int titleHits = 0;
    int bodyHits = 0;
    if (api->xPhraseFirst(fts, phrase, &it, &column, &offset) != SQLITE_OK)
        return 0;
    // Hits come column by column, the title first.
    while (column >= 0 && bodyHits < SearchRanking::kMaxHitsCounted) {
        if (column == 0)
            ++titleHits;
        else
            ++bodyHits;
        api->xPhraseNext(fts, &it, &column, &offset);
    }
    return 10 * std::min(titleHits, SearchRanking::kMaxHitsCounted) + bodyHits;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
          sqlite3_value** argv) {
    int score = 0;
    int phrases = api->xPhraseCount(fts);
    // An optional argument counts only the query's first phrases, for an expression that adds
    // filtering phrases after them.
    if (argc >= 1 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
        phrases = std::min(phrases, sqlite3_value_int(argv[0]));
    for (int phrase = 0; phrase < phrases; ++phrase)
        score += phrasePoints(api, fts, phrase);
    sqlite3_result_int(context, score);
}

int collectRow(const Fts5ExtensionApi* api, Fts5Context* fts, void* matches) {
    static_cast<SearchRanking::Matches*>(matches)->emplace_back(api->xRowid(fts),
                                                                phrasePoints(api, fts, 0));
    return SQLITE_OK;
}

void rankAll(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
             sqlite3_value** argv) {
    auto* matches = argc >= 1 ? static_cast<SearchRanking::Matches*>(sqlite3_value_pointer(
                                    argv[0], SearchRanking::kMatchesPointerType))
                              : nullptr;
    if (!matches || api->xPhraseCount(fts) != 1) {
        sqlite3_result_error(context, "tulm_rank_all needs a one-phrase query and its list", -1);
        return;
    }
    const int rc = api->xQueryPhrase(fts, 0, matches, collectRow);
    if (rc != SQLITE_OK)
        sqlite3_result_error_code(context, rc);
    else
        sqlite3_result_int(context, 1);
}

} // namespace

fts5_extension_function SearchRanking::fts5Function() {
    return rank;
}

fts5_extension_function SearchRanking::rankAllFunction() {
    return rankAll;
}

} // namespace corelib
