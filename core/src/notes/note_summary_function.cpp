/*
 * Adds a one-argument SQL function to SQLite connections that passes its text to
 * note_text::deriveSummary and returns the summary.
 */
#include "notes/note_summary_function.h"

#include "notes/note_text.h"
#include "store/sqlite_auto_extension.h"

#include <string>
#include <string_view>

namespace corelib {

namespace {

void summaryOf(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    // Must follow sqlite3_value_text, which may convert the value and so change its byte count.
    const int bytes = sqlite3_value_bytes(args[0]);
    const std::string summary =
        note_text::deriveSummary(text ? std::string_view(text, size_t(bytes)) : std::string_view());
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since summary is destroyed on return.
    sqlite3_result_text(context, summary.data(), int(summary.size()), SQLITE_TRANSIENT);
}

const SqliteAutoExtension<&NoteSummaryFunction::registerWith> g_autoRegistration;

} // namespace

bool NoteSummaryFunction::registerWith(sqlite3* db) {
    // Being declared deterministic, summaryOf must depend on its argument alone; SQLITE_DIRECTONLY
    // keeps it out of triggers, views and indexes.
    return sqlite3_create_function_v2(db, kName, 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, summaryOf, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void NoteSummaryFunction::registerForNewConnections() {
    SqliteAutoExtension<&NoteSummaryFunction::registerWith>::add();
}

} // namespace corelib
