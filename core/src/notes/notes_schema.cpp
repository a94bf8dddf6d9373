#include "notes/notes_schema.h"

#include "notes/note_summary_function.h"
#include "notes/search_extension.h"

namespace corelib {

const char* notesSchemaMigration() {
    SearchExtension::registerForNewConnections();
    return kNotesSchemaSql;
}

const char* searchPrefixIndexMigration() {
    SearchExtension::registerForNewConnections();
    return kSearchPrefixIndexSql;
}

const char* searchTitlesMigration() {
    SearchExtension::registerForNewConnections();
    return kSearchTitlesSql;
}

const char* searchRunEndsMigration() {
    SearchExtension::registerForNewConnections();
    return kSearchRunEndsSql;
}

const char* plainSummariesMigration() {
    NoteSummaryFunction::registerForNewConnections();
    return kPlainSummariesSql;
}

} // namespace corelib
