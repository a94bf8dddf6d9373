#pragma once

#include "widgets/common/web_view/web_view_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// Closes a web-view screen's more menu when the user presses a mouse button or touches the
// page while it is open: opening the menu arms one-shot listeners in the page, and their call
// back into the host dismisses the menu, once.
class WebViewPopupMenuDismissCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)

public:
    // The host handler the page calls.
    static constexpr const char* kHandlerName = "dismissPopupMenu";
    // Where the page keeps the function that removes its listeners.
    static constexpr const char* kCleanupName = "__quodoDismissPopupMenuCleanup";

    explicit WebViewPopupMenuDismissCoordinator(std::function<void()> onDismissRequested,
                                                QObject* parent = nullptr);

    // Binds the screen's web view controller; called again whenever the web view recreates it.
    void bindWebViewController(WebViewController* controller);
    WebViewController* webViewController() const { return m_controller; }
    bool handlerRegistered() const { return m_handlerRegistered; }

    void onPopupMenuOpened();
    // Called when the menu is cancelled or an item is chosen, before the item is handled.
    void onPopupMenuClosed();
    bool menuOpen() const { return m_menuOpen; }

    // The script that arms the page's listeners.
    static QString armScript();

Q_SIGNALS:
    void menuOpenChanged(bool open);

private:
    void ensureHandler();
    void armPageListeners();
    void dismissFromPage();
    void setMenuOpen(bool open);

    std::function<void()> m_onDismissRequested;
    QPointer<WebViewController> m_controller;
    bool m_handlerRegistered = false;
    bool m_menuOpen = false;
};

// Where a screen places its web view: the view alone, filling the space, refreshed whenever
// the coordinator reports a change.
QWidget* stackWebViewWithPopupMenuShield(WebViewPopupMenuDismissCoordinator* coordinator,
                                         QWidget* webView);
