#pragma once

#include "models/async_value.h"
#include "models/pdf_export/pdf_export_settings.h"
#include "platform/state_container.h"

#include <QCoroTask>

// The PDF export settings: loaded from the preferences when first read, replaced only by save,
// which stores first and publishes second.
class PdfExportSettingsNotifier final : public StateNotifier<AsyncValue<PdfExportSettings>> {
public:
    PdfExportSettingsNotifier();

    // The loaded settings.
    QCoro::Task<PdfExportSettings> future();
    // Stores `settings`, then publishes them. A failure is logged and thrown; the state stays.
    QCoro::Task<void> save(PdfExportSettings settings);
};

inline const NotifierProvider<PdfExportSettingsNotifier> pdfExportSettingsProvider;
