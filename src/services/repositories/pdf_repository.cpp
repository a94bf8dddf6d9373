#include "services/repositories/pdf_repository.h"

#include "core_bridge/core_lib.h"

QCoro::Task<PdfRenderResult> PdfRepository::render(QString documentsDir, QString markdown,
                                                   PdfRenderOptions options) {
    co_return co_await bridge::compileTypstToPdfV2(core(), documentsDir, markdown, options);
}
