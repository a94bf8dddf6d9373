/*
 * Carries a view's navigation to the router and answers questions about the view, for callers that
 * may outlive it. Both pointers are tested before use, so a late request without a router does
 * nothing.
 */
#include "services/widget_shell_context.h"

#include "platform/logger.h"
#include "platform/router.h"

WidgetShellContext::WidgetShellContext(QWidget* view, Router& router)
    : m_view(view), m_router(&router) {}

bool WidgetShellContext::isMounted() const {
    return !m_view.isNull();
}

double WidgetShellContext::windowWidth() const {
    // A view that is gone counts as 0 wide, which is below kDesktopModalMinWidth.
    return m_view ? m_view->window()->width() : 0;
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
    // The desktop settings dialog arrives with the settings subsystem.
    appLog().info(QStringLiteral("桌面设置对话框尚不可用: ") + initialRoute);
}
