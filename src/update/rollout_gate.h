#pragma once

#include "models/update/latest_release.h"

#include <QString>

// The staged rollout: a release with rollout_percent P reaches the installations whose lucky
// number (1..100, drawn once per application version and kept in "luck_number.txt" in the
// update cache folder) is at most P.
class RolloutGate {
public:
    static constexpr const char* kFileName = "luck_number.txt";

    // Throws when the folder cannot be created or the number cannot be written.
    static bool isRolloutHit(const QString& runningVersion, const LatestRelease& release,
                             const QString& cacheDir);
    static qint64 clampedPercent(qint64 percent);

    // The kept number when it was drawn by this version and lies in 1..100; a new draw
    // (written over the file) otherwise.
    static int _readOrRefreshLuckNumber(const QString& runningVersion, const QString& path);
};
