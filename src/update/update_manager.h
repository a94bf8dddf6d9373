#pragma once

class ProviderContainer;

// Checks for application updates. The check itself comes with the updates subsystem; the home
// screen already asks for the cold-start check at its place among the launch steps.
class UpdateManager {
public:
    // Starts the cold-start check without waiting for it.
    static void scheduleColdStartCheck(ProviderContainer& container);
    static int coldStartCheckCountForTesting();
};
