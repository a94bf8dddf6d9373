#include "services/pdf_export/pdf_export_settings_repository.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <QSettings>

namespace {

const QString kTag = QStringLiteral("[PdfExportSettingsRepository]");

QString storedText() {
    QSettings settings;
    return settings.value(QLatin1String(PdfExportSettingsRepository::kPreferenceKey)).toString();
}

} // namespace

PdfExportSettings PdfExportSettingsRepository::load() {
    const QString text = storedText();
    if (text.trimmed().isEmpty())
        return {};
    try {
        const auto root = nlohmann::ordered_json::parse(text.toStdString());
        if (!root.is_object())
            return {};
        const auto member = root.find(kMember);
        if (member == root.end() || !member->is_object())
            return {};
        return PdfExportSettings::fromJson(*member);
    } catch (const std::exception& error) {
        appLog().error(
            kTag + QStringLiteral(" reading the PDF export settings failed, using the defaults: ") +
            QString::fromUtf8(error.what()));
        return {};
    }
}

void PdfExportSettingsRepository::save(const PdfExportSettings& settings) {
    const QString text = storedText();
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    if (!text.trimmed().isEmpty()) {
        try {
            auto parsed = nlohmann::ordered_json::parse(text.toStdString());
            if (parsed.is_object())
                root = std::move(parsed);
            else
                appLog().warning(kTag + QStringLiteral(" the settings document is not a JSON "
                                                       "object; it is replaced"));
        } catch (const nlohmann::json::parse_error&) {
            // Left as it was, every later save would fail too.
            appLog().warning(kTag + QStringLiteral(" the settings document is not valid JSON "
                                                   "(%1 characters); it is replaced")
                                        .arg(text.size()));
        }
    }
    root[kMember] = settings.toJson();
    QSettings store;
    store.setValue(QLatin1String(kPreferenceKey), QString::fromStdString(root.dump()));
    store.sync();
    if (store.status() != QSettings::NoError) {
        appLog().error(kTag + QStringLiteral(" saving the PDF export settings failed"));
        throw StateError(QStringLiteral("the PDF settings could not be stored"));
    }
}
