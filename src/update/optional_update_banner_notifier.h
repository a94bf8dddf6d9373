#pragma once

#include "platform/state_container.h"

#include <QString>

#include <functional>

// Whether an optional update is announced to the user without interrupting them (the banner at
// the bottom of the sidebar), and for which version.
struct OptionalUpdateBannerState {
    bool announced = false;
    QString version;

    bool operator==(const OptionalUpdateBannerState&) const = default;
};

// The update check announces an optional release here; the banner's tap and close button come
// back through the two handlers the update flow sets. Until it sets them, both only hide the
// banner.
class OptionalUpdateBannerNotifier final : public StateNotifier<OptionalUpdateBannerState> {
public:
    explicit OptionalUpdateBannerNotifier(Ref& ref)
        : StateNotifier(ref, OptionalUpdateBannerState{}) {}

    void announce(const QString& version) { setState({true, version}); }
    void withdraw() { setState({}); }
    // The banner was tapped: the update dialog takes over.
    void openDiscoveryDialog() {
        const QString version = state().version;
        withdraw();
        if (onOpenDiscoveryDialog)
            onOpenDiscoveryDialog(version);
    }
    // "Don't remind me today".
    void snoozeToday() {
        const QString version = state().version;
        withdraw();
        if (onSnoozeToday)
            onSnoozeToday(version);
    }

    std::function<void(const QString& version)> onOpenDiscoveryDialog;
    std::function<void(const QString& version)> onSnoozeToday;
};

inline const NotifierProvider<OptionalUpdateBannerNotifier> optionalUpdateBannerProvider;
