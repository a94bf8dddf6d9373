#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class Router;

// The pages the settings list opens.
enum class SettingsPage { language, theme, font, exportNotes, importNotes, deploy };

// How the settings list opens its pages: routes under "/settings" on a narrow window, pages of
// the desktop settings dialog on a wide one.
class SettingsSubpageNavigation {
public:
    virtual ~SettingsSubpageNavigation() = default;
    virtual void open(SettingsPage page) = 0;
    // The in-application browser at `url`.
    virtual void openWebPage(const QString& url) = 0;

    // "language", "theme", "font", "export", "import", "deploy".
    static QString pageName(SettingsPage page);
};

// Pushes "/settings/<page>" and the browser route on the application's router.
class RouteSettingsSubpageNavigation final : public SettingsSubpageNavigation {
public:
    explicit RouteSettingsSubpageNavigation(Router& router);

    void open(SettingsPage page) override;
    void openWebPage(const QString& url) override;

private:
    QPointer<Router> m_router;
};
