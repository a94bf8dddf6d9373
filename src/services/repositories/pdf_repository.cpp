#include "services/repositories/pdf_repository.h"

#include "core_bridge/core_lib.h"
#include "platform/app_error.h"
#include "platform/logger.h"

#include <atomic>

const QLatin1String PdfRepository::kCancelledMessage("PDF typesetting was cancelled");

QCoro::Task<PdfRenderResult> PdfRepository::render(QString documentsDir, QString markdown,
                                                   PdfRenderOptions options) {
    co_return co_await bridge::compileTypstToPdfV2(core(), documentsDir, markdown, options);
}

void PdfRepository::cancel(quint64 jobId) {
    if (!isReady())
        return;
    try {
        bridge::cancelTypesetting(core(), jobId);
    } catch (const AppError& error) {
        // The core has shut down: it stopped every job itself.
        appLog().info(QStringLiteral("[PdfRepository] cancel: ") + error.toString());
    }
}

quint64 PdfRepository::newJobId() {
    static std::atomic<quint64> next{1};
    return next++;
}
