#pragma once

#include "widgets/common/pass_through_host.h"

#include "platform/router.h"

#include <QPointer>

// Reports the application's lifecycle and page views to analytics, following the router.
// Shows its child until analytics is built.
class AnalyticsLifecycleHost final : public PassThroughHost {
public:
    AnalyticsLifecycleHost(Router& router, QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent), m_router(&router) {}

private:
    QPointer<Router> m_router;
};
