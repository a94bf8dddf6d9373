#pragma once

#include <sqlite3.h>

namespace corelib {

// The SQL function tulm_note_summary(content): the summary note_text::deriveSummary makes of a
// note's text, so a migration or a repair can make every stored summary again.
class NoteSummaryFunction {
public:
    static constexpr const char* kName = "tulm_note_summary";

    static bool registerWith(sqlite3* db);
    // Registers it with every connection the process opens from now on.
    static void registerForNewConnections();
};

} // namespace corelib
