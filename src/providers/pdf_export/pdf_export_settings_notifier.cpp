#include "providers/pdf_export/pdf_export_settings_notifier.h"

#include "platform/logger.h"
#include "services/pdf_export/pdf_export_settings_repository.h"

// The preferences are read from memory: the value is there as soon as the holder is.
PdfExportSettingsNotifier::PdfExportSettingsNotifier()
    : StateNotifier(AsyncValue<PdfExportSettings>::data(PdfExportSettingsRepository::load())) {}

QCoro::Task<PdfExportSettings> PdfExportSettingsNotifier::future() {
    if (const PdfExportSettings* value = state().value())
        co_return *value;
    co_return PdfExportSettingsRepository::load();
}

QCoro::Task<void> PdfExportSettingsNotifier::save(PdfExportSettings settings) {
    try {
        PdfExportSettingsRepository::save(settings);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PdfExportSettingsNotifier] saving failed: "), error);
        throw;
    }
    setState(AsyncValue<PdfExportSettings>::data(std::move(settings)));
    co_return;
}
