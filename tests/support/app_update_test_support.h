#pragma once

#include "models/update/latest_release.h"
#include "platform/state_container.h"
#include "providers/update/app_update_controller.h"

#include <memory>

namespace testing_support {

// The update controller with its state settable, for screens that only show it.
class SettableAppUpdateController final : public AppUpdateController {
public:
    using AppUpdateController::AppUpdateController;
    void set(AppUpdateSessionState state) { setState(std::move(state)); }
};

inline SettableAppUpdateController& useSettableUpdateController(ProviderContainer& container) {
    container.overrideWith(appUpdateControllerProvider, [](Ref& ref) {
        return std::unique_ptr<AppUpdateController>(new SettableAppUpdateController(ref));
    });
    return static_cast<SettableAppUpdateController&>(container.read(appUpdateControllerProvider));
}

inline LatestRelease sampleRelease(bool mandatory = false, QString notes = {}) {
    LatestRelease release;
    release.manifest.version = QStringLiteral("2.1.0");
    release.manifest.buildNumber = 21;
    release.manifest.mandatory = mandatory;
    release.manifest.releaseNotes = std::move(notes);
    release.artifact = OtaArtifactQuad{QStringLiteral("http://127.0.0.1:1/tulm.deb"),
                                       QStringLiteral("ab"), QStringLiteral("c2ln"), 10};
    return release;
}

inline AppUpdateSessionState bannerState(LatestRelease release = sampleRelease()) {
    AppUpdateSessionState state;
    state.phase = AppUpdatePhase::optionalDiscoveryBanner;
    state.release = std::move(release);
    state.bannerChannel = AppUpdateBannerChannel::sideload;
    state.lastTrigger = AppUpdateTrigger::coldStart;
    return state;
}

} // namespace testing_support
