#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>

// What a check the user asked for came to, as the settings' version row reports it. A found
// update is shown by the update dialogs themselves.
enum class ManualUpdateCheckOutcome { updatePresented, alreadyLatest, metadataIncomplete, failed };

// The two ways a check starts: the home screen's cold-start check once the privacy consent
// step is done, and Settings > "Check for updates". Both run on appUpdateControllerProvider.
class UpdateManager {
public:
    UpdateManager() = default;
    explicit UpdateManager(Ref& ref) : m_ref(&ref) {}
    virtual ~UpdateManager() = default;

    // Starts the cold-start check without waiting for it; nothing without privacy consent.
    void scheduleColdStartCheck();
    int coldStartCheckCount() const { return m_coldStartChecks; }

    // The manual check; completes when it, and a download it started, are done. The
    // controller's one-shot signals and its error are consumed here. Never throws.
    virtual QCoro::Task<ManualUpdateCheckOutcome> checkForUpdatesManually();

private:
    Ref* m_ref = nullptr;
    int m_coldStartChecks = 0;
};

inline const ServiceProvider<UpdateManager> updateManagerProvider;
