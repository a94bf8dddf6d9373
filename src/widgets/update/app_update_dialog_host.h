#pragma once

#include "widgets/common/pass_through_host.h"

#include <QPointer>

class ProviderContainer;
struct AppUpdateSessionState;

// Opens the update dialog above every page (on the root navigator) when the update flow
// enters one of its dialog phases, one dialog at a time, and reports each opening as an
// "update_prompt" event. Shows its child unchanged.
class AppUpdateDialogHost final : public PassThroughHost {
public:
    AppUpdateDialogHost(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);

    bool isDialogShowing() const { return m_dialogShowing; }

private:
    void _syncDialogRoute(const AppUpdateSessionState& state);
    void _open(const AppUpdateSessionState& state);

    QPointer<ProviderContainer> m_container;
    bool m_dialogShowing = false;
};
