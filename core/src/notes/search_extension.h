#pragma once

#include <sqlite3.h>

namespace corelib {

// The search index's pieces in SQLite: the tokenizer (SearchTokenizer) and the ranking function
// (SearchRanking), registered with a connection's FTS5 module.
class SearchExtension {
public:
    // False when the connection has no FTS5 module.
    static bool registerWith(sqlite3* db);
    // Registers them with every connection the process opens from now on, so whoever opens the
    // store can migrate it.
    static void registerForNewConnections();

    // Gives a connection the index's words in order (kWordListTable), which a search reads to
    // learn what a long word beginning stands for. False when it could not be made; searches
    // then do without.
    static bool addWordList(sqlite3* db);
    static constexpr const char* kWordListTable = "notes_fts_words";
};

} // namespace corelib
