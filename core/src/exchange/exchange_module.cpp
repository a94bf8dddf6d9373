#include "exchange/exchange_module.h"

#include "wire.h"

namespace corelib {

std::string ExchangeModule::exportNotes(const std::string&,
                                        const std::optional<ExportNotesOptions>&) {
    throw CallError("exporting notes is not built in this core yet");
}

ImportNotesResult ExchangeModule::importNotes(const std::string&, const std::string&,
                                              const std::optional<ImportNotesOptions>&) {
    throw CallError("importing notes is not built in this core yet");
}

} // namespace corelib
