#pragma once

#include "platform/state_container.h"

#include <functional>

// Whether the user has accepted the current privacy policy; what needs consent (usage
// analytics) waits for this to turn true. Read from the documents folder at first read and
// again after the launch's consent step.
class PrivacyConsentNotifier final : public StateNotifier<bool> {
public:
    using Source = std::function<bool()>;

    PrivacyConsentNotifier();
    explicit PrivacyConsentNotifier(Source source);

    void refresh();

private:
    Source m_source;
};

inline const NotifierProvider<PrivacyConsentNotifier> privacyConsentProvider;
