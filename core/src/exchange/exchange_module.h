#pragma once

#include "core_api/exchange.h"
#include "library/library.h"

namespace corelib {

// Importing and exporting notes as files. Not built yet: each call answers an error saying so.
class ExchangeModule final : public ExchangeCalls {
public:
    explicit ExchangeModule(LibraryAccess library) : m_library(std::move(library)) {}

    std::string exportNotes(const std::string& documentsDir,
                            const std::optional<ExportNotesOptions>& options) override;
    ImportNotesResult importNotes(const std::string& documentsDir, const std::string& sourcePath,
                                  const std::optional<ImportNotesOptions>& options) override;

private:
    LibraryAccess m_library;
};

} // namespace corelib
