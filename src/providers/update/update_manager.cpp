#include "providers/update/update_manager.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/privacy_consent_notifier.h"
#include "providers/update/app_update_controller.h"

void UpdateManager::scheduleColdStartCheck() {
    ++m_coldStartChecks;
    if (!m_ref)
        return;
    // Nothing is fetched before the user has accepted the privacy policy.
    if (!m_ref->read(privacyConsentProvider).state()) {
        appLog().info(
            QStringLiteral("[AppUpdate] no update check: the privacy policy is not accepted"));
        return;
    }
    fireAndForget(m_ref->read(appUpdateControllerProvider).check(AppUpdateTrigger::coldStart),
                  QStringLiteral("[AppUpdate] cold-start check"));
}

QCoro::Task<ManualUpdateCheckOutcome> UpdateManager::checkForUpdatesManually() {
    if (!m_ref)
        co_return ManualUpdateCheckOutcome::failed;
    // The controller lives as long as the container, which outlives every caller.
    AppUpdateController& controller = m_ref->read(appUpdateControllerProvider);
    try {
        co_await controller.check(AppUpdateTrigger::manual);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[AppUpdate] manual update check failed: "), error);
        co_return ManualUpdateCheckOutcome::failed;
    }
    const AppUpdateSessionState& state = controller.state();
    if (state.manualMetaInvalidSignal) {
        controller.consumeManualMetaInvalidSignal();
        co_return ManualUpdateCheckOutcome::metadataIncomplete;
    }
    if (state.manualAlreadyLatestSignal) {
        controller.consumeManualAlreadyLatestSignal();
        co_return ManualUpdateCheckOutcome::alreadyLatest;
    }
    if (state.phase == AppUpdatePhase::error && state.errorMessage) {
        // A failed download stays in the update dialog with Retry; clearing it would close
        // the dialog, a mandatory one included.
        if (!state.isDialogFailure())
            controller.clearError();
        co_return ManualUpdateCheckOutcome::failed;
    }
    co_return ManualUpdateCheckOutcome::updatePresented;
}
