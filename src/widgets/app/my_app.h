#pragma once

#include "theme/app_theme.h"

#include <QPointer>
#include <QWidget>

class ProviderContainer;
class Router;
class RouterView;
class TextScaleScope;
class ToastHost;

// The application root. Construct it once the state container exists and the core library's
// start-up state has been recorded, and make it the main window's central widget:
//
//   window->setCentralWidget(new MyApp(container));
//
// It applies the chosen theme mode, language, interface font and interface scale to the whole
// application, and nests the application-wide hosts around the router's pages (outermost
// first): command palette lifecycle, native menu bridge, a portal host, analytics, the fatal
// start-up screen host, update dialogs, quick actions, share listener, command shortcuts, the
// text scale of the pages, and the router's page stack. Toasts show above all of it.
class MyApp final : public QWidget {
public:
    explicit MyApp(ProviderContainer& container, QWidget* parent = nullptr);
    ~MyApp() override;

    // The chosen theme (mode, interface font and scale) for the whole application, as the root
    // applies it; start-up applies it before the window's first frame.
    static void applyStoredTheme(ProviderContainer& container);

    Router& router() const;
    ToastHost* toastHost() const { return m_toastHost; }
    // The router's pages; null while the fatal start-up screen is shown.
    RouterView* routerView() const;
    // The pages' text scale; null while the fatal start-up screen is shown.
    TextScaleScope* textScaleScope() const;

    const AppTheme& lightTheme() const { return m_lightTheme; }
    const AppTheme& darkTheme() const { return m_darkTheme; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPages();
    void rebuildTheme(bool animate);
    void crossFadeFrom(const QPixmap& before);

    ProviderContainer& m_container;
    QPointer<Router> m_router;
    ToastHost* m_toastHost = nullptr;
    QPointer<RouterView> m_routerView;
    // While the constructor assembles the hosts around the pages.
    bool m_building = true;
    QPointer<TextScaleScope> m_textScope;
    AppTheme m_lightTheme;
    AppTheme m_darkTheme;
    double m_textScale = 1.0;
};
