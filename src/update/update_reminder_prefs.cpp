#include "update/update_reminder_prefs.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "update/update_settings.h"

#include <nlohmann/json.hpp>

#include <QSettings>

using Json = nlohmann::ordered_json;

namespace {

void writeKey(const char* key, const QVariant& value) {
    QSettings settings;
    settings.setValue(QLatin1String(key), value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        appLog().error(QStringLiteral("writing the preference failed: ") + QLatin1String(key));
}

} // namespace

bool UpdateReminderPrefs::isReleaseIgnored(const LatestRelease& release) {
    const QVariant stored = QSettings().value(QLatin1String(kIgnoredFingerprintKey));
    return stored.isValid() && stored.toString() == release.fingerprint();
}

bool UpdateReminderPrefs::isSnoozedToday(const QDate& today) {
    const QVariant stored = QSettings().value(QLatin1String(kSnoozeDayKey));
    return stored.isValid() && stored.toString() == calendarDayText(today);
}

void UpdateReminderPrefs::ignoreRelease(const LatestRelease& release) {
    writeKey(kIgnoredFingerprintKey, release.fingerprint());
}

void UpdateReminderPrefs::snoozeToday(const QDate& today) {
    writeKey(kSnoozeDayKey, calendarDayText(today));
}

void PendingInstallStore::save(const PendingInstall& pending) {
    Json record = Json::object();
    record["path"] = pending.path.toStdString();
    record["release"] = pending.release.toJson();
    if (pending.handedOver)
        record["handed_over"] = true;
    QSettings settings;
    settings.setValue(QLatin1String(kKey), QString::fromStdString(record.dump()));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw StateError(QStringLiteral("cannot save the pending install record"));
}

std::optional<PendingInstall> PendingInstallStore::load() {
    const QString text = QSettings().value(QLatin1String(kKey)).toString();
    if (text.isEmpty())
        return std::nullopt;
    try {
        const QByteArray utf8 = text.toUtf8();
        const Json record = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
        if (!record.is_object())
            throw FormatError(QStringLiteral("not a JSON object"));
        const auto path = record.find("path");
        const auto release = record.find("release");
        if (path == record.end() || !path->is_string() || release == record.end() ||
            !release->is_object())
            return std::nullopt;
        const auto handedOver = record.find("handed_over");
        return PendingInstall{QString::fromStdString(path->get<std::string>()),
                              LatestRelease::fromJson(*release),
                              handedOver != record.end() && handedOver->is_boolean() &&
                                  handedOver->get<bool>()};
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("reading the pending install record failed: "), error);
        return std::nullopt;
    }
}

void PendingInstallStore::markHandedOver(const QString& path) {
    std::optional<PendingInstall> record = load();
    if (!record || record->path != path || record->handedOver)
        return;
    record->handedOver = true;
    try {
        save(*record);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("recording the package's hand-over failed: "), error);
    }
}

void PendingInstallStore::clear() {
    QSettings().remove(QLatin1String(kKey));
}
