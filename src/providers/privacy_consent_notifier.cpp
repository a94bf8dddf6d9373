#include "providers/privacy_consent_notifier.h"

#include "services/privacy_policy_consent_store.h"

PrivacyConsentNotifier::PrivacyConsentNotifier()
    : PrivacyConsentNotifier([] { return PrivacyPolicyConsentStore::isCurrentVersionAccepted(); }) {}

PrivacyConsentNotifier::PrivacyConsentNotifier(Source source)
    : StateNotifier(source()), m_source(std::move(source)) {}

void PrivacyConsentNotifier::refresh() {
    setState(m_source());
}
