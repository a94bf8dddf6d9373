#pragma once

#include "models/update/latest_release.h"

#include <QUrl>

#include <optional>

// Which actions a release offers: its store page, its signed package, both or neither.
struct UpdateLaunchTargets {
    // The web host of a store page given as a bare numeric product id.
    static constexpr const char* kStoreWebHost = "apps.apple.com";

    // A package with a download URL and both digest and signature.
    static bool hasSideloadArtifact(const LatestRelease& release);
    // The store link: digits → the store's product page; otherwise an https link only.
    static std::optional<QUrl> resolveStoreHttpsUri(const LatestRelease& release);
    static bool hasStoreLaunchUri(const LatestRelease& release);
    static bool hasAnyUserAction(const LatestRelease& release);

    static std::optional<QUrl> _tryParseUri(const std::optional<QString>& text);
};
