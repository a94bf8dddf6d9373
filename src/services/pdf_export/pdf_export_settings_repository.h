#pragma once

#include "models/pdf_export/pdf_export_settings.h"

#include <QString>

// Reads and writes the PDF settings: the member "pdf_export" of the application's JSON settings
// document, kept in the preferences under "quodo_app_settings_v1". Other members (the deploy
// settings) are carried along untouched.
class PdfExportSettingsRepository {
public:
    static constexpr const char* kPreferenceKey = "quodo_app_settings_v1";
    static constexpr const char* kMember = "pdf_export";

    // Never fails: anything unusable gives the defaults (logged when it was not just empty).
    static PdfExportSettings load();
    // Replaces the member and stores the document. A stored text that is not a JSON object
    // (an array, or text that does not parse) is replaced by a new object holding only this
    // member; the replacement is logged without the old content, which may hold credentials.
    // Throws when the preferences cannot be written; nothing is stored then.
    static void save(const PdfExportSettings& settings);
};
