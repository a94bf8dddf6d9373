#include "notes/search_extension.h"

#include "notes/search_ranking.h"
#include "notes/search_tokenizer.h"

namespace corelib {

namespace {

int autoExtension(sqlite3* db, const char**, const sqlite3_api_routines*) {
    // A connection without FTS5 simply cannot use the index; its opening must not fail here.
    SearchExtension::registerWith(db);
    return SQLITE_OK;
}

using AutoEntry = void (*)();

AutoEntry autoEntry() {
    return reinterpret_cast<AutoEntry>(reinterpret_cast<void*>(autoExtension));
}

// Registered when the library loads; taken back when it is unloaded, so no connection opened
// later calls into unmapped code.
struct AutoRegistration {
    AutoRegistration() { sqlite3_auto_extension(autoEntry()); }
    ~AutoRegistration() { sqlite3_cancel_auto_extension(autoEntry()); }
};

const AutoRegistration g_autoRegistration;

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

void SearchExtension::registerForNewConnections() {
    // Already done when the library loaded (g_autoRegistration); registering twice is harmless.
    sqlite3_auto_extension(autoEntry());
}

} // namespace corelib
