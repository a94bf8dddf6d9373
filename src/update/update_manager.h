#pragma once

#include "platform/service_provider.h"

// Checks for application updates. The check itself comes with the updates subsystem; the home
// screen already asks for the cold-start check at its place among the launch steps.
class UpdateManager final {
public:
    // Starts the cold-start check without waiting for it.
    void scheduleColdStartCheck();
    int coldStartCheckCount() const { return m_coldStartChecks; }

private:
    int m_coldStartChecks = 0;
};

inline const ServiceProvider<UpdateManager> updateManagerProvider;
