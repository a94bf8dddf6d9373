/*
 * Turns router page changes into page views, passing each path through the route mapper and
 * skipping a page equal to the last one tracked. The service is held as a plain pointer, so it
 * must outlive the listener or its detach().
 */
#include "analytics/analytics_router_listener.h"

#include "analytics/analytics_route_mapper.h"
#include "analytics/analytics_service.h"
#include "platform/router.h"

std::unique_ptr<AnalyticsRouterListener> AnalyticsRouterListener::attach(Router& router,
                                                                         AnalyticsService& service) {
    std::unique_ptr<AnalyticsRouterListener> listener(new AnalyticsRouterListener(router, service));
    listener->_trackCurrentIfNeeded();
    return listener;
}

AnalyticsRouterListener::AnalyticsRouterListener(Router& router, AnalyticsService& service)
    : m_router(&router), m_service(&service) {
    m_connection = QObject::connect(&router, &Router::pagesChanged, &router,
                                    [this] { _trackCurrentIfNeeded(); });
}

AnalyticsRouterListener::~AnalyticsRouterListener() {
    detach();
}

void AnalyticsRouterListener::detach() {
    QObject::disconnect(m_connection);
    m_connection = {};
}

void AnalyticsRouterListener::_trackCurrentIfNeeded() {
    if (!m_router || !m_connection)
        return;
    const std::optional<QString> url = AnalyticsRouteMapper::mapUriPath(m_router->path());
    // An untracked route leaves the last page as it was, so going from "/settings" to an untracked
    // route and back sends no second view.
    if (!url || url == m_lastTrackedUrl)
        return;
    m_lastTrackedUrl = url;
    QString title;
    if (!m_router->pages().isEmpty())
        title = m_router->pages().last().state.name;
    m_service->trackPageView(*url, title);
}
