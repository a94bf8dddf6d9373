#include "providers/update/app_update_controller.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/repositories/updates_repository.h"
#include "update/latest_meta_fetcher.h"
#include "update/package_downloader.h"
#include "update/platform_installer.h"
#include "update/release_version.h"
#include "update/rollout_gate.h"
#include "update/update_launch_targets.h"
#include "update/update_reminder_prefs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString kTag = QStringLiteral("[AppUpdate] ");

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DownloadCancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// "1.0.0+2": the version and build a log line names.
QString releaseText(const LatestRelease& release) {
    return release.manifest.version + QLatin1Char('+') +
           QString::number(release.manifest.buildNumber);
}

// Deletes a package file of ours: one lying in the update cache folder (a link there goes, not
// what it points at). Anything else is left alone.
void removeOwnPackage(const QString& cacheDir, const QString& path) {
    const QString folder = QFileInfo(cacheDir).canonicalFilePath();
    const QFileInfo file(path);
    if (folder.isEmpty() || QFileInfo(file.absolutePath()).canonicalFilePath() != folder ||
        !(file.exists() || file.isSymLink()))
        return;
    if (!QFile::remove(path))
        appLog().error(kTag + QStringLiteral("deleting the update package failed: ") + path);
}

} // namespace

AppUpdateController::AppUpdateController(Ref& ref)
    : StateNotifier(ref, AppUpdateSessionState{}),
      m_settings(ref.read(updateSettingsProvider)),
      m_fetcher(std::make_unique<LatestMetaFetcher>(m_settings)),
      m_downloader(std::make_unique<PackageDownloader>(m_settings)) {}

AppUpdateController::~AppUpdateController() {
    if (m_activeDownload)
        m_activeDownload->cancel();
}

QCoro::Task<void> AppUpdateController::check(AppUpdateTrigger trigger) {
    const bool manual = trigger == AppUpdateTrigger::manual;
    if (m_checkInFlight) {
        if (manual) {
            AppUpdateSessionState next = state();
            next.manualCheckBusy = false;
            setState(next);
        }
        co_return;
    }
    if (!m_settings.isConfigured()) {
        appLog().debug(kTag + QStringLiteral("no update host configured, check skipped"));
        if (manual) {
            AppUpdateSessionState next = state();
            next.lastTrigger = trigger;
            next.manualCheckBusy = false;
            next.phase = AppUpdatePhase::error;
            next.errorMessage = QString::fromLatin1(AppUpdateErrors::notConfigured);
            setState(next);
        }
        co_return;
    }
    m_checkInFlight = true;
    QPointer<AppUpdateController> self(this);
    {
        AppUpdateSessionState next = state();
        next.lastTrigger = trigger;
        if (manual) {
            next.manualCheckBusy = true;
        } else {
            next.phase = AppUpdatePhase::checking;
            next.errorMessage.reset();
        }
        setState(next);
    }
    std::exception_ptr failure;
    try {
        co_await _tryResumePendingInstall(trigger);
        if (!self)
            co_return;
        // A package recorded before is offered as it is, not downloaded again.
        if (state().phase != AppUpdatePhase::sideloadReady && !state().isManualInstall())
            co_await _runSideloadChannel(trigger);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        appLog().error(kTag + QStringLiteral("update check failed: ") + errorText(failure));
        AppUpdateSessionState next = state();
        next.phase = AppUpdatePhase::error;
        next.errorMessage = errorText(failure);
        next.manualCheckBusy = false;
        setState(next);
    }
    m_checkInFlight = false;
    if (manual) {
        AppUpdateSessionState next = state();
        next.manualCheckBusy = false;
        setState(next);
    }
}

QCoro::Task<void> AppUpdateController::_tryResumePendingInstall(AppUpdateTrigger trigger) {
    const std::optional<PendingInstall> record = PendingInstallStore::load();
    if (!record)
        co_return;
    const QString path = record->path;
    const LatestRelease release = record->release;
    QPointer<AppUpdateController> self(this);
    if (!isRemoteBuildNewer(m_settings.runningBuild, m_settings.runningVersion,
                            release.manifest.buildNumber, release.manifest.version)) {
        // Installed (or overtaken): the package has done its work.
        appLog().info(kTag + QStringLiteral("running build is at least ") + releaseText(release) +
                      QStringLiteral(", its package is removed"));
        removeOwnPackage(m_settings.cacheDir(), path);
        PendingInstallStore::clear();
        co_return;
    }
    if (QFileInfo::exists(path) && release.artifact) {
        // The package verified before is used again, once its digest and signature still hold.
        QElapsedTimer timer;
        timer.start();
        auto verification = ref().read(updatesRepositoryProvider)
                                .packageRejection(release.artifact->sha256Hex.value_or(QString()),
                                                  path,
                                                  release.artifact->sha256SigB64.value_or(QString()));
        const std::optional<QString> rejection = co_await verification;
        if (!self)
            co_return;
        if (!rejection) {
            appLog().info(kTag + QStringLiteral("verified package of ") + releaseText(release) +
                          QStringLiteral(" reused: ") + QFileInfo(path).fileName() +
                          QStringLiteral(", %1 bytes, checked in %2 ms")
                              .arg(QFileInfo(path).size())
                              .arg(timer.elapsed()));
            AppUpdateSessionState next =
                state().fresh(AppUpdatePhase::sideloadReady, release, trigger);
            next.localPath = path;
            if (record->handedOver) {
                // The installer had it and this build still runs: offering the same
                // "Install now" again would loop, so the way by hand comes first.
                appLog().info(kTag + QStringLiteral("the package installer did not install ") +
                              releaseText(release) + QStringLiteral(", offering it by hand"));
                auto command = ref().read(platformInstallerProvider).manualInstallCommandFor(path);
                next.installCommand = co_await command;
                if (!self)
                    co_return;
                next.phase = AppUpdatePhase::error;
                next.errorMessage = QString::fromLatin1(AppUpdateErrors::installNotDone);
            }
            setState(next);
            co_return;
        }
        removeOwnPackage(m_settings.cacheDir(), path);
    }
    PendingInstallStore::clear();
}

QCoro::Task<void> AppUpdateController::_runSideloadChannel(AppUpdateTrigger trigger) {
    QPointer<AppUpdateController> self(this);
    QElapsedTimer timer;
    timer.start();
    const std::optional<LatestRelease> fetched =
        co_await m_fetcher->fetch(m_settings.baseUrl, m_lastFetched, trigger);
    if (!self)
        co_return;
    if (!fetched) {
        _setError(QString::fromLatin1(AppUpdateErrors::metaFetchFailed));
        co_return;
    }
    const LatestRelease release = *fetched;
    appLog().info(kTag + QStringLiteral("update check: latest ") + releaseText(release) +
                  (release.manifest.mandatory ? QStringLiteral(" (mandatory)") : QString()) +
                  QStringLiteral(", running ") + m_settings.runningVersion + QLatin1Char('+') +
                  m_settings.runningBuild + QStringLiteral(", %1 ms").arg(timer.elapsed()));
    m_lastFetched = release;
    const bool coldStart = trigger == AppUpdateTrigger::coldStart;
    const bool mandatory = release.manifest.mandatory;

    if (!isRemoteBuildNewer(m_settings.runningBuild, m_settings.runningVersion,
                            release.manifest.buildNumber, release.manifest.version) ||
        !RolloutGate::isRolloutHit(m_settings.runningVersion, release, m_settings.cacheDir())) {
        _toIdleAfterNoUpdate(trigger);
        co_return;
    }
    if (!UpdateLaunchTargets::hasAnyUserAction(release)) {
        appLog().error(
            kTag +
            QStringLiteral("the new version has neither a store link nor a complete package: ") +
            release.fingerprint());
        _failMetaMissingUserAction(trigger);
        co_return;
    }
    if (coldStart && state().suppressOptionalDiscoveryThisSession && !mandatory) {
        setState(state().idleCleared());
        co_return;
    }
    if (_shouldSuppressOptionalColdStartBanner(trigger, release)) {
        _toIdleAfterNoUpdate(trigger);
        co_return;
    }
    // The store wins over a package.
    const bool store = UpdateLaunchTargets::hasStoreLaunchUri(release);
    if (coldStart && !mandatory) {
        AppUpdateSessionState next =
            state().fresh(AppUpdatePhase::optionalDiscoveryBanner, release, trigger);
        next.bannerChannel = store ? AppUpdateBannerChannel::store : AppUpdateBannerChannel::sideload;
        setState(next);
        co_return;
    }
    if (store) {
        setState(state().fresh(AppUpdatePhase::storeOffer, release, trigger));
        co_return;
    }
    AppUpdateSessionState next =
        state().fresh(AppUpdatePhase::sideloadDownloading, release, trigger);
    next.downloadProgress = 0.0;
    setState(next);
    co_await _downloadVerifyAndSave(release);
}

QCoro::Task<void> AppUpdateController::_downloadVerifyAndSave(LatestRelease release) {
    QPointer<AppUpdateController> self(this);
    _cancelActiveDownload();
    auto handle = std::make_shared<DownloadCancelHandle>();
    m_activeDownload = handle;
    // Reports of a download that was cancelled or replaced change nothing.
    auto isActive = [self, handle] { return self && self->m_activeDownload == handle; };

    std::exception_ptr failure;
    QString path;
    QElapsedTimer timer;
    timer.start();
    try {
        if (!release.artifact)
            throw StateError(QStringLiteral("release has no package"));
        auto progress = [self, isActive](std::optional<double> fraction) {
            if (!isActive() || !fraction)
                return;
            AppUpdateSessionState next = self->state();
            next.downloadProgress = fraction;
            self->setState(next);
        };
        path = co_await m_downloader->downloadToAppUpdateCache(
            release.artifact->downloadUrl, handle, progress, release.artifact->sizeBytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isActive())
        co_return;

    if (!failure) {
        appLog().info(kTag + QStringLiteral("downloaded ") + QFileInfo(path).fileName() +
                      QStringLiteral(" (") + releaseText(release) +
                      QStringLiteral("), %1 bytes in %2 ms")
                          .arg(QFileInfo(path).size())
                          .arg(timer.elapsed()));
        timer.restart();
        auto verification = ref().read(updatesRepositoryProvider)
                                .packageRejection(release.artifact->sha256Hex.value_or(QString()),
                                                  path,
                                                  release.artifact->sha256SigB64.value_or(QString()));
        const std::optional<QString> rejection = co_await verification;
        if (!isActive()) {
            // Cancelled while the package was checked: it is nobody's. A replacing download
            // writes the same file and keeps it.
            if (self && !self->m_activeDownload && !QFile::remove(path))
                appLog().error(
                    kTag + QStringLiteral("deleting the cancelled update package failed: ") + path);
            co_return;
        }
        if (rejection) {
            if (!QFile::remove(path))
                appLog().error(
                    kTag +
                    QStringLiteral(
                        "deleting the update package that failed verification failed: ") +
                    path);
            m_activeDownload.reset();
            AppUpdateSessionState next = state();
            next.phase = AppUpdatePhase::error;
            next.errorMessage = QString::fromLatin1(AppUpdateErrors::verifyFailed);
            next.downloadProgress.reset();
            next.manualCheckBusy = false;
            setState(next);
            co_return;
        }
        appLog().info(kTag + QStringLiteral("verified ") + QFileInfo(path).fileName() +
                      QStringLiteral(" (digest and signature) in %1 ms").arg(timer.elapsed()));
        try {
            PendingInstallStore::save(PendingInstall{path, release});
            AppUpdateSessionState next =
                state().fresh(AppUpdatePhase::sideloadReady, release, state().lastTrigger);
            next.localPath = path;
            setState(next);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    m_activeDownload.reset();
    if (!failure)
        co_return;
    if (isCancellation(failure)) {
        setState(state().idleCleared());
        co_return;
    }
    appLog().error(kTag + QStringLiteral("downloading the update package failed: ") +
                   errorText(failure));
    AppUpdateSessionState next = state();
    next.phase = AppUpdatePhase::error;
    next.errorMessage = QString::fromLatin1(AppUpdateErrors::downloadFailed);
    next.downloadProgress.reset();
    next.manualCheckBusy = false;
    setState(next);
}

bool AppUpdateController::_shouldSuppressOptionalColdStartBanner(
    AppUpdateTrigger trigger, const LatestRelease& release) const {
    if (trigger != AppUpdateTrigger::coldStart || release.manifest.mandatory)
        return false;
    return UpdateReminderPrefs::isSnoozedToday(m_settings.currentDay()) ||
           UpdateReminderPrefs::isReleaseIgnored(release);
}

void AppUpdateController::_toIdleAfterNoUpdate(AppUpdateTrigger trigger) {
    AppUpdateSessionState next = state().idleCleared();
    next.manualAlreadyLatestSignal = trigger == AppUpdateTrigger::manual;
    next.manualMetaInvalidSignal = false;
    setState(next);
}

void AppUpdateController::_failMetaMissingUserAction(AppUpdateTrigger trigger) {
    AppUpdateSessionState next = state().idleCleared();
    if (trigger == AppUpdateTrigger::manual) {
        next.manualCheckBusy = false;
        next.manualMetaInvalidSignal = true;
    }
    setState(next);
}

void AppUpdateController::_cancelActiveDownload() {
    if (auto handle = std::exchange(m_activeDownload, nullptr))
        handle->cancel();
}

void AppUpdateController::_setError(const QString& code) {
    AppUpdateSessionState next = state();
    next.phase = AppUpdatePhase::error;
    next.errorMessage = code;
    next.manualCheckBusy = false;
    setState(next);
}

QCoro::Task<void> AppUpdateController::startSideloadDownloadIfNeeded() {
    if (!state().release)
        co_return;
    const LatestRelease release = *state().release;
    if (!UpdateLaunchTargets::hasSideloadArtifact(release)) {
        appLog().error(kTag + QStringLiteral("the release lacks its package or signature: ") +
                       release.fingerprint());
        AppUpdateSessionState next = state();
        next.phase = AppUpdatePhase::error;
        next.errorMessage = QString::fromLatin1(AppUpdateErrors::missingCryptoMetadata);
        setState(next);
        co_return;
    }
    if (state().phase == AppUpdatePhase::sideloadDownloading)
        co_return;
    AppUpdateSessionState next = state();
    next.phase = AppUpdatePhase::sideloadDownloading;
    next.downloadProgress = 0.0;
    next.errorMessage.reset();
    next.localPath.reset();
    setState(next);
    co_await _downloadVerifyAndSave(release);
}

void AppUpdateController::confirmStoreUpdate() {
    if (!state().release)
        return;
    const std::optional<QUrl> link = UpdateLaunchTargets::resolveStoreHttpsUri(*state().release);
    if (!link) {
        appLog().error(kTag + QStringLiteral("no store link available"));
        return;
    }
    ref().read(platformInstallerProvider).openStoreUri(*link);
    AppUpdateSessionState next = state().idleCleared();
    next.manualMetaInvalidSignal = false;
    setState(next);
}

QCoro::Task<std::optional<QString>> AppUpdateController::_installRefusal(QString path,
                                                                         LatestRelease release) {
    const QString folder = QFileInfo(m_settings.cacheDir()).canonicalFilePath();
    const QFileInfo file(path);
    if (folder.isEmpty() || file.isSymLink() || !file.isFile())
        co_return QStringLiteral("the package is missing or not a plain file: ") + path;
    if (QFileInfo(file.canonicalFilePath()).absolutePath() != folder)
        co_return QStringLiteral("the package is outside the update folder: ") + path;
    if (!release.artifact)
        co_return QStringLiteral("the release has no package");
    auto verification = ref().read(updatesRepositoryProvider)
                            .packageRejection(release.artifact->sha256Hex.value_or(QString()),
                                              file.canonicalFilePath(),
                                              release.artifact->sha256SigB64.value_or(QString()));
    co_return co_await verification;
}

QCoro::Task<void> AppUpdateController::confirmInstallDownloaded() {
    if (!state().localPath || !state().release || m_installCheckInFlight)
        co_return;
    const QString path = *state().localPath;
    const LatestRelease release = *state().release;
    QPointer<AppUpdateController> self(this);
    m_installCheckInFlight = true;
    auto check = _installRefusal(path, release);
    const std::optional<QString> refusal = co_await check;
    if (!self)
        co_return;
    // Dismissed, or another package recorded, while this one was checked.
    if (state().phase != AppUpdatePhase::sideloadReady || state().localPath != path) {
        m_installCheckInFlight = false;
        co_return;
    }
    if (refusal) {
        m_installCheckInFlight = false;
        appLog().error(kTag + QStringLiteral("installing the update package refused: ") + *refusal);
        // Only a file inside our own folder is ours to delete.
        removeOwnPackage(m_settings.cacheDir(), path);
        PendingInstallStore::clear();
        AppUpdateSessionState next = state();
        next.phase = AppUpdatePhase::error;
        next.errorMessage = QString::fromLatin1(AppUpdateErrors::verifyFailed);
        next.localPath.reset();
        setState(next);
        co_return;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    PlatformInstaller& installer = ref().read(platformInstallerProvider);
    const bool deb = path.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive);
    if (path.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive)) {
        // Where the archive is and what to do with it show at once; the file manager may take
        // a moment, or never come.
        AppUpdateSessionState next = state();
        next.phase = AppUpdatePhase::error;
        next.errorMessage = QString::fromLatin1(AppUpdateErrors::unpackArchive);
        setState(next);
    }
    // The record stays: an installer that was closed unfinished leaves the package to be
    // offered by hand at the next start, and the build it installs removes both.
    auto handOver = installer.installByPlatform(canonical);
    const PackageHandOver result = co_await handOver;
    if (!self)
        co_return;
    m_installCheckInFlight = false;
    if (state().localPath != path)
        co_return;
    if (result == PackageHandOver::taken) {
        PendingInstallStore::markHandedOver(path);
        appLog().info(kTag + QStringLiteral("the package installer took ") +
                      QFileInfo(path).fileName() + QStringLiteral(", quitting normally"));
        installer.quitApplication();
        co_return;
    }
    if (result == PackageHandOver::opened)
        co_return;
    const char* code = AppUpdateErrors::installFailed;
    if (result == PackageHandOver::noInstaller)
        code = AppUpdateErrors::noPackageInstaller;
    else if (result == PackageHandOver::folderShown)
        code = AppUpdateErrors::unpackArchive;
    else if (result == PackageHandOver::folderNotShown)
        code = AppUpdateErrors::folderNotShown;
    std::optional<QString> command;
    if (deb) {
        auto asking = installer.manualInstallCommandFor(path);
        command = co_await asking;
        if (!self || state().localPath != path)
            co_return;
    }
    AppUpdateSessionState next = state();
    next.phase = AppUpdatePhase::error;
    next.errorMessage = QString::fromLatin1(code);
    next.installCommand = command;
    setState(next);
}

void AppUpdateController::quitToInstallByHand() {
    if (!state().isManualInstall())
        return;
    appLog().info(kTag + QStringLiteral("quitting so that the package is installed by hand: ") +
                  *state().localPath);
    ref().read(platformInstallerProvider).quitApplication();
}

QCoro::Task<void> AppUpdateController::retryAfterError() {
    if (state().phase != AppUpdatePhase::error || !state().release)
        co_return;
    if (state().isManualInstall()) {
        AppUpdateSessionState next = state();
        next.phase = AppUpdatePhase::sideloadReady;
        next.errorMessage.reset();
        setState(next);
        co_await confirmInstallDownloaded();
        co_return;
    }
    co_await startSideloadDownloadIfNeeded();
}

void AppUpdateController::dismissOptionalDiscovery() {
    _cancelActiveDownload();
    AppUpdateSessionState next = state().idleCleared();
    next.suppressOptionalDiscoveryThisSession = true;
    next.manualCheckBusy = false;
    next.manualAlreadyLatestSignal = false;
    next.manualMetaInvalidSignal = false;
    setState(next);
}

void AppUpdateController::dismissInstallReady() {
    AppUpdateSessionState next = state().idleCleared();
    next.manualCheckBusy = false;
    next.manualMetaInvalidSignal = false;
    setState(next);
}

void AppUpdateController::ignoreThisReleaseAndDismiss() {
    if (!state().release)
        return;
    UpdateReminderPrefs::ignoreRelease(*state().release);
    _cancelActiveDownload();
    AppUpdateSessionState next = state().idleCleared();
    next.suppressOptionalDiscoveryThisSession = true;
    next.manualCheckBusy = false;
    next.manualMetaInvalidSignal = false;
    setState(next);
}

void AppUpdateController::snoozeOptionalBannerToday() {
    if (state().phase != AppUpdatePhase::optionalDiscoveryBanner)
        return;
    UpdateReminderPrefs::snoozeToday(m_settings.currentDay());
    AppUpdateSessionState next = state().idleCleared();
    next.manualCheckBusy = false;
    next.manualMetaInvalidSignal = false;
    setState(next);
}

void AppUpdateController::openDiscoveryDialogFromBanner() {
    const AppUpdateSessionState& current = state();
    if (current.phase != AppUpdatePhase::optionalDiscoveryBanner || !current.release ||
        !current.bannerChannel)
        return;
    const AppUpdatePhase phase = *current.bannerChannel == AppUpdateBannerChannel::store
                                     ? AppUpdatePhase::storeOffer
                                     : AppUpdatePhase::sideloadPrompt;
    setState(current.fresh(phase, current.release, current.lastTrigger));
}

void AppUpdateController::clearError() {
    AppUpdateSessionState next = state();
    next.phase = AppUpdatePhase::idle;
    next.errorMessage.reset();
    next.manualMetaInvalidSignal = false;
    setState(next);
}

void AppUpdateController::consumeManualAlreadyLatestSignal() {
    AppUpdateSessionState next = state();
    next.manualAlreadyLatestSignal = false;
    setState(next);
}

void AppUpdateController::consumeManualMetaInvalidSignal() {
    AppUpdateSessionState next = state();
    next.manualMetaInvalidSignal = false;
    setState(next);
}
