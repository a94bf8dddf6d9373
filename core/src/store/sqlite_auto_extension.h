#pragma once

#include <sqlite3.h>

namespace corelib {

// Runs `Register` on every connection opened from the moment an instance is made (at library
// load, as a namespace-scope constant), and takes that back when the instance goes at unload, so
// no connection opened later calls into unmapped code. A registration that fails does not fail
// the connection's opening: the connection simply lacks what it registers.
template <bool (*Register)(sqlite3*)> class SqliteAutoExtension {
public:
    SqliteAutoExtension() { add(); }
    ~SqliteAutoExtension() { sqlite3_cancel_auto_extension(entry()); }
    SqliteAutoExtension(const SqliteAutoExtension&) = delete;
    SqliteAutoExtension& operator=(const SqliteAutoExtension&) = delete;

    // Registering again is harmless.
    static void add() { sqlite3_auto_extension(entry()); }

private:
    static int run(sqlite3* db, const char**, const sqlite3_api_routines*) {
        Register(db);
        return SQLITE_OK;
    }
    using Entry = void (*)();
    static Entry entry() { return reinterpret_cast<Entry>(reinterpret_cast<void*>(run)); }
};

} // namespace corelib
