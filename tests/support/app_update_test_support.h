#pragma once

#include "models/update/latest_release.h"
#include "platform/state_container.h"
#include "providers/update/app_update_controller.h"
#include "update/latest_meta_fetcher.h"
#include "update/update_reminder_prefs.h"

#include <QSettings>

#include <memory>

namespace testing_support {

// Forgets what earlier runs of the update flow left in the preferences: a pending install, an
// ignored or snoozed release, the day of the last check.
inline void forgetUpdatePreferences() {
    QSettings settings;
    for (const char* key :
         {PendingInstallStore::kKey, UpdateReminderPrefs::kIgnoredFingerprintKey,
          UpdateReminderPrefs::kSnoozeDayKey, LatestMetaFetcher::kLastCheckDayKey})
        settings.remove(QLatin1String(key));
}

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
