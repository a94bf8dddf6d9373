/*
 * Links a host popup menu to presses inside a web page. Opening the menu marks it open and runs a
 * script that adds listeners to the page; a press there calls the registered host handler, which
 * marks the menu closed and asks the owner to dismiss it. The open flag decides whether a page
 * call still counts, and the registration flag limits the handler to one registration per bound
 * controller.
 */
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"

#include "platform/logger.h"
#include "widgets/common/web_view/web_view_controller.h"

#include <QStackedLayout>
#include <QWidget>

#include <exception>

WebViewPopupMenuDismissCoordinator::WebViewPopupMenuDismissCoordinator(
    std::function<void()> onDismissRequested, QObject* parent)
    : QObject(parent), m_onDismissRequested(std::move(onDismissRequested)) {}

// Binding the same controller again keeps the registration; binding null leaves nothing to
// register on until the next bind.
void WebViewPopupMenuDismissCoordinator::bindWebViewController(WebViewController* controller) {
    if (controller != m_controller) {
        m_controller = controller;
        // A new controller knows nothing of the handler registered on the old one.
        m_handlerRegistered = false;
    }
    ensureHandler();
}

void WebViewPopupMenuDismissCoordinator::ensureHandler() {
    if (!m_controller || m_handlerRegistered)
        return;
    m_handlerRegistered = true;
    // The controller keeps the handler and may outlive this object, so the handler holds a guarded
    // pointer instead of a bare this.
    QPointer<WebViewPopupMenuDismissCoordinator> self(this);
    m_controller->addJavaScriptHandler(QString::fromLatin1(kHandlerName),
                                       [self](const QVariantList&) {
                                           if (self)
                                               self->dismissFromPage();
                                       });
}

// The open flag is set before the script runs, since dismissFromPage() ignores calls that arrive
// while the flag is false.
void WebViewPopupMenuDismissCoordinator::onPopupMenuOpened() {
    setMenuOpen(true);
    armPageListeners();
}

void WebViewPopupMenuDismissCoordinator::onPopupMenuClosed() {
    // The page listeners stay armed: they remove themselves after one event, and the next
    // arming removes what is left.
    setMenuOpen(false);
}

void WebViewPopupMenuDismissCoordinator::armPageListeners() {
    if (!m_controller)
        return;
    try {
        ensureHandler();
        m_controller->evaluateJavaScript(armScript());
    } catch (const std::exception& error) {
        // Without the listeners the menu still closes the usual ways.
        appLog().debug(
            QStringLiteral("WebViewPopupMenuDismissCoordinator: injecting the script failed: ") +
            QString::fromUtf8(error.what()));
    } catch (...) {
        appLog().debug(
            QStringLiteral("WebViewPopupMenuDismissCoordinator: injecting the script failed"));
    }
}

void WebViewPopupMenuDismissCoordinator::dismissFromPage() {
    // A late call after the menu closed must not close anything else.
    if (!m_menuOpen)
        return;
    // Cleared before the callback, so if the owner's dismissal leads to onPopupMenuClosed(), that
    // finds the state already closed and emits no second signal. It also makes a second page event
    // for the same press a no-op.
    setMenuOpen(false);
    if (m_onDismissRequested)
        m_onDismissRequested();
}

void WebViewPopupMenuDismissCoordinator::setMenuOpen(bool open) {
    if (open == m_menuOpen)
        return;
    m_menuOpen = open;
    Q_EMIT menuOpenChanged(open);
}

// The script first runs the cleanup left by an earlier arming, so opening the menu twice still
// leaves one pair of listeners. Capturing on the document sees the press before handlers on the
// elements below it. The once option works per listener: after a touch, mousedown may still fire
// too. The cleanup must pass the same function and capture setting, or the page would not find the
// listeners to remove.
QString WebViewPopupMenuDismissCoordinator::armScript() {
    return QStringLiteral(R"JS((function () {
  try {
    if (typeof window.%1 === 'function') {
      window.%1();
    }
    var notify = function () {
      var bridge = window.%2;
      if (bridge && typeof bridge.callHandler === 'function') {
        bridge.callHandler('%3');
      }
    };
    var options = { capture: true, once: true };
    document.addEventListener('mousedown', notify, options);
    document.addEventListener('touchstart', notify, options);
    window.%1 = function () {
      document.removeEventListener('mousedown', notify, options);
      document.removeEventListener('touchstart', notify, options);
    };
  } catch (e) {}
})();)JS")
        .arg(QLatin1String(kCleanupName), QLatin1String(WebViewController::kHostBridgeName),
             QLatin1String(kHandlerName));
}

// The returned widget has no parent yet, so the caller must place or delete it. A null view gives
// an empty stack, and the update connection ends when the stack is destroyed.
QWidget* stackWebViewWithPopupMenuShield(WebViewPopupMenuDismissCoordinator* coordinator,
                                         QWidget* webView) {
    auto* stack = new QWidget;
    auto* layout = new QStackedLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setStackingMode(QStackedLayout::StackAll);
    if (webView)
        layout->addWidget(webView);
    if (coordinator) {
        QObject::connect(coordinator, &WebViewPopupMenuDismissCoordinator::menuOpenChanged, stack,
                         [stack] { stack->update(); });
    }
    return stack;
}
