#pragma once

#include "bridge/pdf.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>

// PDF pages typeset by the core.
class PdfRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<PdfRenderResult> render(QString documentsDir, QString markdown,
                                        PdfRenderOptions options);
};

inline const ServiceProvider<PdfRepository> pdfRepositoryProvider;
