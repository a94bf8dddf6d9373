#pragma once

#include "widgets/common/pass_through_host.h"

#include <QPointer>

#include <memory>

class AnalyticsRouterListener;
class ProviderContainer;
class Router;

// The outermost host of the application root: starts usage analytics once the first frame is
// drawn and the privacy policy is accepted (never when the build names no analytics server),
// reports the launch and a failed core start, follows the router's pages, sends the queue when
// the application is hidden and stops analytics when it goes away.
class AnalyticsLifecycleHost final : public PassThroughHost {
public:
    AnalyticsLifecycleHost(ProviderContainer& container, Router& router, QWidget* child,
                           QWidget* parent = nullptr);
    ~AnalyticsLifecycleHost() override;

    bool isStarted() const { return m_started; }

private:
    void _bootstrapWhenReady();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    std::unique_ptr<AnalyticsRouterListener> m_listener;
    bool m_firstFrameDone = false;
    bool m_bootAttempted = false;
    bool m_started = false;
};
