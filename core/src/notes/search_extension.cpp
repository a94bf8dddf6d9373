#include "notes/search_extension.h"

#include "notes/search_ranking.h"
#include "notes/search_tokenizer.h"
#include "store/sqlite_auto_extension.h"

#include <string>

namespace corelib {

namespace {

// A connection without FTS5 simply cannot use the index; its opening does not fail.
const SqliteAutoExtension<&SearchExtension::registerWith> g_autoRegistration;

} // namespace

bool SearchExtension::registerWith(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateTokenizer(api, SearchTokenizer::kName, nullptr,
                                 SearchTokenizer::fts5Tokenizer(), nullptr) == SQLITE_OK &&
           api->xCreateFunction(api, SearchRanking::kFunctionName, nullptr,
                                SearchRanking::fts5Function(), nullptr) == SQLITE_OK &&
           api->xCreateFunction(api, SearchRanking::kRankAllName, nullptr,
                                SearchRanking::rankAllFunction(), nullptr) == SQLITE_OK;
}

bool SearchExtension::addWordList(sqlite3* db) {
    // A row per occurrence, in word order: the first row from a word on is found by a seek,
    // without counting anything.
    const std::string sql = std::string("CREATE VIRTUAL TABLE IF NOT EXISTS temp.") +
                            kWordListTable + " USING fts5vocab(main, notes_fts, instance);";
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SearchExtension::registerForNewConnections() {
    // Already done when the library loaded (g_autoRegistration).
    SqliteAutoExtension<&SearchExtension::registerWith>::add();
}

} // namespace corelib
