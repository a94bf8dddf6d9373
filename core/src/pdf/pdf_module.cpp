#include "pdf/pdf_module.h"

#include "wire.h"

namespace corelib {

PdfRenderResult PdfModule::compileTypstToPdfV2(const std::string&, const std::string&,
                                               const PdfRenderOptions&) {
    throw CallError("PDF export is not built in this core yet");
}

} // namespace corelib
