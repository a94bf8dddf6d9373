#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AnalyticsService;
class Router;

// Sends a page view for each route change that lands on a new tracked page.
class AnalyticsRouterListener {
public:
    // Listens to `router` and tracks the current location at once.
    static std::unique_ptr<AnalyticsRouterListener> attach(Router& router,
                                                           AnalyticsService& service);
    ~AnalyticsRouterListener();

    void detach();

private:
    AnalyticsRouterListener(Router& router, AnalyticsService& service);
    void _trackCurrentIfNeeded();

    QPointer<Router> m_router;
    AnalyticsService* m_service;
    QMetaObject::Connection m_connection;
    std::optional<QString> m_lastTrackedUrl;
};
