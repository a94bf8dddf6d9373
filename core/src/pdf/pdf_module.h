#pragma once

#include "core_api/pdf.h"

namespace corelib {

// PDF export. Not built yet: answers an error saying so.
class PdfModule final : public PdfCalls {
public:
    PdfRenderResult compileTypstToPdfV2(const std::string& documentsDir,
                                        const std::string& markdown,
                                        const PdfRenderOptions& options) override;
};

} // namespace corelib
