#pragma once

#include "services/privacy_policy_consent_store.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class ProviderContainer;
class QWidget;

// Asks once per policy version whether the user accepts the privacy policy and the terms of
// service. The accepted version is kept in "current_policy_version.txt" in the documents
// folder; when it differs from the current version (or is missing) the consent dialog is shown
// in the root navigator, and agreeing stores the current version.
class PrivacyPolicyConsentGate final {
public:
    static constexpr const char* kCurrentPolicyVersion =
        PrivacyPolicyConsentStore::kCurrentPolicyVersion;
    static constexpr const char* kPolicyVersionFileName =
        PrivacyPolicyConsentStore::kPolicyVersionFileName;

    // Completes when the dialog has closed, or at once when none is needed. With `container`
    // the dialog is the open modal surface while it shows, so no chord reaches what lies
    // behind it.
    static QCoro::Task<void> ensureAcceptedAfterLaunch(QWidget* context,
                                                       ProviderContainer* container = nullptr);
    // The same with the documents folder given by `documentsPath` (tests use their own).
    static QCoro::Task<void> ensureAcceptedAfterLaunch(QWidget* context,
                                                       std::function<QString()> documentsPath,
                                                       ProviderContainer* container = nullptr);

private:
    static QCoro::Task<bool> _showPolicyConsentDialog(QWidget* context, bool firstLaunch);
    static QCoro::Task<bool> _showAsModalSurface(QWidget* context, bool firstLaunch,
                                                 ProviderContainer* container);
};
