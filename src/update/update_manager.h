#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>

// What a check the user asked for came to, as the settings' version row reports it. A found
// update is shown by the update dialogs themselves.
enum class ManualUpdateCheckOutcome { updatePresented, alreadyLatest, metadataIncomplete, failed };

// Checks for application updates. The check itself comes with the updates subsystem; the home
// screen already asks for the cold-start check at its place among the launch steps.
class UpdateManager {
public:
    virtual ~UpdateManager() = default;

    // Starts the cold-start check without waiting for it.
    void scheduleColdStartCheck();
    int coldStartCheckCount() const { return m_coldStartChecks; }

    // The check of Settings > "Check for updates"; never throws.
    virtual QCoro::Task<ManualUpdateCheckOutcome> checkForUpdatesManually();

private:
    int m_coldStartChecks = 0;
};

inline const ServiceProvider<UpdateManager> updateManagerProvider;
