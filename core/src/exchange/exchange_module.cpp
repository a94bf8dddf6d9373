/*
 * Forwards each call to a NotesExchange built for that call alone over the library open at that
 * moment, so no state carries over between calls.
 */
#include "exchange/exchange_module.h"

#include "exchange/notes_exchange.h"

namespace corelib {

std::string ExchangeModule::exportNotes(const std::string& documentsDir,
                                        const std::optional<ExportNotesOptions>& options) {
    // Throws CallError when no library is open; the local keeps hold of the library while
    // NotesExchange works through a reference to it.
    const auto library = m_library();
    return NotesExchange(*library).exportNotes(documentsDir, options);
}

ImportNotesResult ExchangeModule::importNotes(const std::string& documentsDir,
                                              const std::string& sourcePath,
                                              const std::optional<ImportNotesOptions>& options) {
    const auto library = m_library();
    return NotesExchange(*library).importNotes(documentsDir, sourcePath, options);
}

} // namespace corelib
