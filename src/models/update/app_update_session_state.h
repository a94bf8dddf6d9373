#pragma once

#include "models/update/latest_release.h"

#include <QString>

#include <optional>

enum class AppUpdatePhase {
    idle,
    checking,
    optionalDiscoveryBanner,
    storeOffer,
    sideloadPrompt,
    sideloadDownloading,
    sideloadReady,
    error,
};

enum class AppUpdateTrigger { coldStart, manual };

enum class AppUpdateBannerChannel { store, sideload };

// "storeOffer", "sideloadReady"…: the names analytics reports.
QString appUpdatePhaseName(AppUpdatePhase phase);
QString appUpdateBannerChannelName(AppUpdateBannerChannel channel);

// The four phases in which the update dialog is shown.
bool isAppUpdateDialogPhase(AppUpdatePhase phase);

// Error codes of the update flow, kept in `errorMessage`.
namespace AppUpdateErrors {
inline constexpr const char* metaFetchFailed = "meta_fetch_failed";
inline constexpr const char* missingCryptoMetadata = "missing_crypto_metadata";
inline constexpr const char* downloadFailed = "download_failed";
inline constexpr const char* verifyFailed = "verify_failed";
// The package installer could not open the package; the package is kept.
inline constexpr const char* installFailed = "install_failed";
// Nothing on this computer installs the package; the package is kept for installing by hand.
inline constexpr const char* noPackageInstaller = "no_package_installer";
// The package went to the package installer at an earlier run, and this build still runs.
inline constexpr const char* installNotDone = "install_not_done";
// A portable archive whose folder the file manager shows: the user unpacks it.
inline constexpr const char* unpackArchive = "unpack_archive";
// A portable archive whose folder no file manager showed.
inline constexpr const char* folderNotShown = "folder_not_shown";
// The build names no update host.
inline constexpr const char* notConfigured = "update_not_configured";
} // namespace AppUpdateErrors

// Where the self-update flow stands; replaced whole on every change.
struct AppUpdateSessionState {
    AppUpdatePhase phase = AppUpdatePhase::idle;
    std::optional<LatestRelease> release;
    // Set only together with phase optionalDiscoveryBanner.
    std::optional<AppUpdateBannerChannel> bannerChannel;
    // The verified package (phase sideloadReady, and the by-hand states).
    std::optional<QString> localPath;
    // The command that installs a .deb by hand (the by-hand states of a .deb).
    std::optional<QString> installCommand;
    // 0..1; absent while the server gives no size.
    std::optional<double> downloadProgress;
    std::optional<QString> errorMessage;
    bool suppressOptionalDiscoveryThisSession = false;
    bool manualCheckBusy = false;
    std::optional<AppUpdateTrigger> lastTrigger;
    bool manualAlreadyLatestSignal = false;
    bool manualMetaInvalidSignal = false;

    // A mandatory release in one of the dialog phases, or failed in the dialog: the dialog
    // cannot be dismissed.
    bool isBlockingMandatory() const;
    // A failed download, verification or hand-over of the offered release: the dialog keeps
    // showing it, with Retry.
    bool isDialogFailure() const;
    // A verified package that the desktop did not install, or an archive to unpack: the
    // dialog shows where it is and what to do with it.
    bool isManualInstall() const;

    // Phase idle with release, channel, local path, progress and error dropped; the rest kept.
    AppUpdateSessionState idleCleared() const;
    // A new state in `phase` with `release`: the session's suppression carried over, the
    // trigger given, busy and both signals off, no error.
    AppUpdateSessionState fresh(AppUpdatePhase phase, std::optional<LatestRelease> release,
                                std::optional<AppUpdateTrigger> trigger) const;

    bool operator==(const AppUpdateSessionState&) const = default;
};
