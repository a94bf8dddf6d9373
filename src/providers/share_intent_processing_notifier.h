#pragma once

#include "platform/state_container.h"

struct ShareIntentProcessingState {
    bool busy = false;

    bool operator==(const ShareIntentProcessingState&) const = default;
};

// Whether content shared into the application is being turned into a note. Nothing shares
// into the application on the desktop, so it stays not busy.
class ShareIntentProcessingNotifier final : public StateNotifier<ShareIntentProcessingState> {
public:
    ShareIntentProcessingNotifier() = default;
};

inline const NotifierProvider<ShareIntentProcessingNotifier> shareIntentProcessingProvider;
