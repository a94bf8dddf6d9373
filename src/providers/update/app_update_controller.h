#pragma once

#include "models/update/app_update_session_state.h"
#include "platform/state_container.h"
#include "update/update_settings.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class DownloadCancelHandle;
class LatestMetaFetcher;
class PackageDownloader;

// The one holder of the self-update flow: checks at start and on request, decides what to
// offer from the manifest, the rollout and the user's reminders, downloads and verifies a
// package, keeps a verified package across restarts and hands it to the desktop.
class AppUpdateController : public StateNotifier<AppUpdateSessionState> {
public:
    explicit AppUpdateController(Ref& ref);
    ~AppUpdateController() override;

    // One check at a time; a second call returns at once (a manual one only clears its busy
    // mark). Completes when the check, and a download it started, are done.
    QCoro::Task<void> check(AppUpdateTrigger trigger);

    // The dialog's actions.
    QCoro::Task<void> startSideloadDownloadIfNeeded();
    void confirmStoreUpdate();
    // Checks the package again (inside the update cache folder, digest and signature) and
    // hands it over; a package that fails is deleted and its record dropped. The check runs off
    // the interface thread; a second call while one runs does nothing. A .deb the installer
    // took is recorded as handed over and the application quits; when nothing took it, the
    // state says so and keeps it, with the command that installs it by hand. An archive's
    // folder and what to do with it are shown.
    QCoro::Task<void> confirmInstallDownloaded();
    void dismissOptionalDiscovery();
    void dismissInstallReady();
    void ignoreThisReleaseAndDismiss();
    // After a failed download, verification or hand-over shown in the dialog.
    QCoro::Task<void> retryAfterError();
    // A package nothing here installs: the user installs it by hand once the application quit.
    void quitToInstallByHand();

    // The banner's actions.
    void snoozeOptionalBannerToday();
    void openDiscoveryDialogFromBanner();

    // The settings row's acknowledgements.
    void clearError();
    void consumeManualAlreadyLatestSignal();
    void consumeManualMetaInvalidSignal();

private:
    // Offers the recorded package again while its digest and signature hold and it is newer
    // than the running build; once the running build is at least its release, the package and
    // its record go.
    QCoro::Task<void> _tryResumePendingInstall(AppUpdateTrigger trigger);
    QCoro::Task<void> _runSideloadChannel(AppUpdateTrigger trigger);
    QCoro::Task<void> _downloadVerifyAndSave(LatestRelease release);
    bool _shouldSuppressOptionalColdStartBanner(AppUpdateTrigger trigger,
                                                const LatestRelease& release) const;
    void _toIdleAfterNoUpdate(AppUpdateTrigger trigger);
    void _failMetaMissingUserAction(AppUpdateTrigger trigger);
    void _cancelActiveDownload();
    // Why the recorded package may not be installed, or nothing.
    QCoro::Task<std::optional<QString>> _installRefusal(QString path, LatestRelease release);
    void _setError(const QString& code);

    UpdateSettings m_settings;
    std::unique_ptr<LatestMetaFetcher> m_fetcher;
    std::unique_ptr<PackageDownloader> m_downloader;
    bool m_checkInFlight = false;
    bool m_installCheckInFlight = false;
    std::optional<LatestRelease> m_lastFetched;
    std::shared_ptr<DownloadCancelHandle> m_activeDownload;
};

inline const NotifierProvider<AppUpdateController> appUpdateControllerProvider;
