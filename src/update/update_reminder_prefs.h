#pragma once

#include "models/update/latest_release.h"

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

// The user's reminder choices in the preferences: a skipped release and a snoozed day.
struct UpdateReminderPrefs {
    static constexpr const char* kIgnoredFingerprintKey = "app_update_ignored_release_fingerprint";
    static constexpr const char* kSnoozeDayKey = "app_update_optional_snooze_calendar_day";

    static bool isReleaseIgnored(const LatestRelease& release);
    static bool isSnoozedToday(const QDate& today);
    // Both log a failed write and go on.
    static void ignoreRelease(const LatestRelease& release);
    static void snoozeToday(const QDate& today);
};

// The verified package kept across restarts: {"path": …, "release": …}.
struct PendingInstallStore {
    static constexpr const char* kKey = "app_update_pending_install_json";

    static void save(const QString& path, const LatestRelease& release);
    // Nothing when absent, unreadable or incomplete (logged).
    static std::optional<std::pair<QString, LatestRelease>> load();
    static void clear();
};
