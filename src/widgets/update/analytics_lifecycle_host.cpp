#include "widgets/update/analytics_lifecycle_host.h"

#include "analytics/analytics_config.h"
#include "analytics/analytics_router_listener.h"
#include "analytics/analytics_service.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/privacy_consent_notifier.h"

#include <QGuiApplication>
#include <QTimer>

AnalyticsLifecycleHost::AnalyticsLifecycleHost(ProviderContainer& container, Router& router,
                                               QWidget* child, QWidget* parent)
    : PassThroughHost(child, parent), m_container(&container), m_router(&router) {
    QTimer::singleShot(0, this, [this] {
        m_firstFrameDone = true;
        _bootstrapWhenReady();
    });
    container.listen(privacyConsentProvider, this,
                     [this](bool, bool) { _bootstrapWhenReady(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (!m_started || !m_container)
                    return;
                if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                    m_container->read(analyticsServiceProvider).flush();
            });
}

AnalyticsLifecycleHost::~AnalyticsLifecycleHost() {
    m_listener.reset();
    if (m_started && m_container)
        m_container->read(analyticsServiceProvider).dispose();
}

void AnalyticsLifecycleHost::_bootstrapWhenReady() {
    if (m_bootAttempted || !m_firstFrameDone || !m_container || !m_router)
        return;
    ProviderContainer& container = *m_container;
    if (!container.read(privacyConsentProvider).state())
        return;
    m_bootAttempted = true;
    AnalyticsService& service = container.read(analyticsServiceProvider);
    if (!service.bootstrap(container.read(analyticsConfigProvider)))
        return;
    m_started = true;
    service.reportPendingInitLibraryFailure();
    service.trackAppLaunch();
    m_listener = AnalyticsRouterListener::attach(*m_router, service);
}
