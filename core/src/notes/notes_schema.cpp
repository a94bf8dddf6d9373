#include "notes/notes_schema.h"

#include "notes/search_extension.h"

namespace corelib {

const char* notesSchemaMigration() {
    SearchExtension::registerForNewConnections();
    return kNotesSchemaSql;
}

} // namespace corelib
