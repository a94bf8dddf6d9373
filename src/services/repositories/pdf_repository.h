#pragma once

#include "bridge/pdf.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>

// PDF pages typeset by the core, on a worker of its own, one job at a time.
class PdfRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    // The options' jobId, when set (newJobId), lets cancel() stop the job.
    QCoro::Task<PdfRenderResult> render(QString documentsDir, QString markdown,
                                        PdfRenderOptions options);
    // Stops the job: the core kills its typesetter, and its render fails with kCancelledMessage.
    // Returns at once; nothing happens while the bridge is not up.
    void cancel(quint64 jobId);

    // A number no other job of this run has.
    static quint64 newJobId();
    // The core's message for a job that was stopped.
    static const QLatin1String kCancelledMessage;
};

inline const ServiceProvider<PdfRepository> pdfRepositoryProvider;
