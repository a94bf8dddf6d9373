#pragma once

#include "services/shell_context.h"

#include <QPointer>
#include <QWidget>

class ProviderContainer;
class Router;

// The shell context of a view on screen: mounted while the widget lives, the width of its
// window, navigation through the application's router, the settings dialog through the
// container's opener.
class WidgetShellContext final : public ShellContext {
public:
    WidgetShellContext(QWidget* view, ProviderContainer& container);

    bool isMounted() const override;
    double windowWidth() const override;
    QString currentLocation() const override;
    void replaceLocation(const QString& location) override;
    void pushLocation(const QString& location) override;
    void showDesktopSettings(const QString& initialRoute) override;

private:
    QPointer<QWidget> m_view;
    ProviderContainer& m_container;
    QPointer<Router> m_router;
};
