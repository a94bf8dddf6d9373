#pragma once

#include "core_api/exchange.h"
#include "library/library.h"

namespace corelib {

// Notes export to a zip archive and import from an archive, a folder or one Markdown file, in
// the open library.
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
