/*
 * Turns a settings page into a route and pushes it on the router, and gives each page the short
 * name that the settings list uses in its object names. The router is held weakly: once it is
 * destroyed, both open calls do nothing.
 */
#include "widgets/settings/settings_subpage_navigation.h"

#include "platform/router.h"
#include "providers/routes.h"

// Row object names are built from these strings, so exportNotes gives "settingsRow_export".
// Changing a string changes the name by which a row is found.
QString SettingsSubpageNavigation::pageName(SettingsPage page) {
    switch (page) {
    case SettingsPage::language:
        return QStringLiteral("language");
    case SettingsPage::theme:
        return QStringLiteral("theme");
    case SettingsPage::font:
        return QStringLiteral("font");
    case SettingsPage::exportNotes:
        return QStringLiteral("export");
    case SettingsPage::importNotes:
        return QStringLiteral("import");
    case SettingsPage::deploy:
        break;
    }
    return QStringLiteral("deploy");
}

RouteSettingsSubpageNavigation::RouteSettingsSubpageNavigation(Router& router)
    : m_router(&router) {}

void RouteSettingsSubpageNavigation::open(SettingsPage page) {
    if (!m_router)
        return;
    // There is no default case, so a compiler can warn when a new page lacks its route.
    switch (page) {
    case SettingsPage::language:
        m_router->push(Routes::languageSettings());
        break;
    case SettingsPage::theme:
        m_router->push(Routes::themeSettings());
        break;
    case SettingsPage::font:
        m_router->push(Routes::fontSettings());
        break;
    case SettingsPage::exportNotes:
        m_router->push(Routes::exportNotesSettings());
        break;
    case SettingsPage::importNotes:
        m_router->push(Routes::importNotesSettings());
        break;
    case SettingsPage::deploy:
        m_router->push(Routes::deploySettings());
        break;
    }
}

void RouteSettingsSubpageNavigation::openWebPage(const QString& url) {
    if (m_router)
        m_router->push(Routes::webBrowser(url));
}
