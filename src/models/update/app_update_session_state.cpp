#include "models/update/app_update_session_state.h"

QString appUpdatePhaseName(AppUpdatePhase phase) {
    switch (phase) {
    case AppUpdatePhase::idle:
        return QStringLiteral("idle");
    case AppUpdatePhase::checking:
        return QStringLiteral("checking");
    case AppUpdatePhase::optionalDiscoveryBanner:
        return QStringLiteral("optionalDiscoveryBanner");
    case AppUpdatePhase::storeOffer:
        return QStringLiteral("storeOffer");
    case AppUpdatePhase::sideloadPrompt:
        return QStringLiteral("sideloadPrompt");
    case AppUpdatePhase::sideloadDownloading:
        return QStringLiteral("sideloadDownloading");
    case AppUpdatePhase::sideloadReady:
        return QStringLiteral("sideloadReady");
    case AppUpdatePhase::error:
        return QStringLiteral("error");
    }
    return {};
}

QString appUpdateBannerChannelName(AppUpdateBannerChannel channel) {
    return channel == AppUpdateBannerChannel::store ? QStringLiteral("store")
                                                    : QStringLiteral("sideload");
}

bool isAppUpdateDialogPhase(AppUpdatePhase phase) {
    return phase == AppUpdatePhase::storeOffer || phase == AppUpdatePhase::sideloadPrompt ||
           phase == AppUpdatePhase::sideloadDownloading || phase == AppUpdatePhase::sideloadReady;
}

bool AppUpdateSessionState::isBlockingMandatory() const {
    return release && release->manifest.mandatory &&
           (isAppUpdateDialogPhase(phase) || isDialogFailure());
}

bool AppUpdateSessionState::isDialogFailure() const {
    if (phase != AppUpdatePhase::error || !release || !errorMessage)
        return false;
    return *errorMessage == QLatin1String(AppUpdateErrors::downloadFailed) ||
           *errorMessage == QLatin1String(AppUpdateErrors::verifyFailed) ||
           *errorMessage == QLatin1String(AppUpdateErrors::installFailed) ||
           *errorMessage == QLatin1String(AppUpdateErrors::missingCryptoMetadata) ||
           isManualInstall();
}

bool AppUpdateSessionState::isManualInstall() const {
    if (phase != AppUpdatePhase::error || !release || !localPath || !errorMessage)
        return false;
    for (const char* code : {AppUpdateErrors::installFailed, AppUpdateErrors::noPackageInstaller,
                             AppUpdateErrors::installNotDone, AppUpdateErrors::unpackArchive,
                             AppUpdateErrors::folderNotShown})
        if (*errorMessage == QLatin1String(code))
            return true;
    return false;
}

AppUpdateSessionState AppUpdateSessionState::idleCleared() const {
    AppUpdateSessionState next = *this;
    next.phase = AppUpdatePhase::idle;
    next.release.reset();
    next.bannerChannel.reset();
    next.localPath.reset();
    next.installCommand.reset();
    next.downloadProgress.reset();
    next.errorMessage.reset();
    return next;
}

AppUpdateSessionState AppUpdateSessionState::fresh(AppUpdatePhase phase,
                                                   std::optional<LatestRelease> release,
                                                   std::optional<AppUpdateTrigger> trigger) const {
    AppUpdateSessionState next;
    next.phase = phase;
    next.release = std::move(release);
    next.suppressOptionalDiscoveryThisSession = suppressOptionalDiscoveryThisSession;
    next.lastTrigger = trigger;
    return next;
}
