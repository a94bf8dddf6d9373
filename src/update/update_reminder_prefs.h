#pragma once

#include "models/update/latest_release.h"

#include <QDate>
#include <QString>

#include <optional>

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

// The verified package kept across restarts.
struct PendingInstall {
    QString path;
    LatestRelease release;
    // The package went to the package installer; a later start of an older build knows that
    // it did not install it.
    bool handedOver = false;
};

// {"path": …, "release": …, "handed_over": true} in the preferences.
struct PendingInstallStore {
    static constexpr const char* kKey = "app_update_pending_install_json";

    static void save(const PendingInstall& record);
    // Nothing when absent, unreadable or incomplete (logged).
    static std::optional<PendingInstall> load();
    // Records that the package went to the installer; nothing without a record of `path`.
    static void markHandedOver(const QString& path);
    static void clear();
};
