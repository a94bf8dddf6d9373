#include "providers/widget_shell_context.h"

#include "platform/logger.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/router_provider.h"
#include "services/settings/desktop_settings_opener.h"

WidgetShellContext::WidgetShellContext(QWidget* view, ProviderContainer& container)
    : m_view(view), m_container(container), m_router(&container.read(routerProvider)) {}

bool WidgetShellContext::isMounted() const {
    return !m_view.isNull();
}

double WidgetShellContext::windowWidth() const {
    return m_view ? m_view->window()->width() : 0;
}

QString WidgetShellContext::currentLocation() const {
    return m_router ? m_router->location() : QString();
}

void WidgetShellContext::replaceLocation(const QString& location) {
    if (m_router)
        m_router->go(location);
}

void WidgetShellContext::pushLocation(const QString& location) {
    if (m_router)
        m_router->push(location);
}

void WidgetShellContext::showDesktopSettings(const QString& initialRoute) {
    const DesktopSettingsOpener& opener = m_container.read(desktopSettingsOpenerProvider);
    if (!opener.open || !m_view) {
        appLog().info(QStringLiteral("desktop settings dialog unavailable: ") + initialRoute);
        return;
    }
    opener.open(m_view, initialRoute);
}
