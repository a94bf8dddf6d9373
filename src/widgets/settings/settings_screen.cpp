/*
 * Puts the settings list, wired to the application's router, into a route page and records that
 * the settings were opened.
 */
#include "widgets/settings/settings_screen.h"

#include "analytics/analytics_service.h"
#include "platform/state_container.h"
#include "providers/router_provider.h"
#include "widgets/settings/settings_home_list_body.h"
#include "widgets/settings/settings_route_page.h"

#include <QTimer>
#include <QVBoxLayout>

SettingsScreen::SettingsScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsScreen"));
    m_body = new SettingsHomeListBody(
        container,
        std::make_unique<RouteSettingsSubpageNavigation>(container.read(routerProvider)), false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list was built as not embedded and scrolls itself, so the route page must not add a
    // second scroll area.
    layout->addWidget(new SettingsRoutePage([] { return tr("Settings"); }, m_body, false));
    ProviderContainer* owner = &container;
    // After the first frame; the desktop dialog records no such event.
    QTimer::singleShot(0, this, [owner] {
        owner->read(analyticsServiceProvider).trackEvent(QStringLiteral("settings_open"));
    });
}
