#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class DeferredWebViewHost;
class QMenu;
class QToolButton;
class QWebEngineView;
class WebEngineViewController;
class WebViewChromeTitleArea;
class WebViewLoadBar;
class WebViewPopupMenuDismissCoordinator;

// What the in-app browser does with a navigation.
enum class BrowserNavigation {
    Allow,       // http, https, about:blank
    OpenOutside, // mailto: the system's mail program
    Refuse,      // file:, javascript:, data:, quodo: and every other scheme
};

// The page of the route "webBrowser": one web address in an embedded web view with a small
// browser frame (close, title and address, back, a loading bar and a menu with forward, reload,
// open in the system browser and copy the address). It uses the browser's own profile, which
// does not serve the application's "quodo" scheme.
class WebBrowserScreen final : public QWidget {
    Q_OBJECT

public:
    // Opens an address with the system; false when it could not.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    explicit WebBrowserScreen(QString url, QWidget* parent = nullptr, UrlOpener opener = {});
    ~WebBrowserScreen() override;

    // The address the screen was opened with, as given.
    const QString& url() const { return m_url; }
    // The address shown and used by the menu.
    const QString& currentUrl() const { return m_currentUrl; }
    const std::optional<QString>& pageTitle() const { return m_pageTitle; }
    // 0 to 1; 0 hides the loading bar.
    double progress() const { return m_progress; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }

    void goBack();
    void goForward();
    void reloadPage();
    void copyUrl();
    void openInSystemBrowser();
    // Closes the screen (pops its route).
    void close();

    QWebEngineView* view() const;
    QToolButton* backButton() const { return m_back; }
    QToolButton* moreButton() const { return m_more; }
    WebViewChromeTitleArea* titleArea() const { return m_title; }
    WebViewPopupMenuDismissCoordinator* popupMenuDismiss() const { return m_popupMenuDismiss; }
    // Builds the more menu as it would open now (the caller owns it).
    QMenu* buildMoreMenu();

    static BrowserNavigation decideNavigation(const QUrl& url);
    // Only http and https go to the system browser.
    static bool isSystemBrowserUrl(const QUrl& url);

Q_SIGNALS:
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void createView(QWebEngineView* view);
    void syncNavigationState();
    void syncUrlFrom(const QUrl& url);
    void setProgress(double progress);
    void showMessage(const QString& text);
    void openMoreMenu();
    void refresh();

    QString m_url;
    QString m_currentUrl;
    std::optional<QString> m_pageTitle;
    double m_progress = 0;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    UrlOpener m_opener;

    WebViewPopupMenuDismissCoordinator* m_popupMenuDismiss = nullptr;
    QPointer<WebEngineViewController> m_controller;
    DeferredWebViewHost* m_host = nullptr;
    WebViewChromeTitleArea* m_title = nullptr;
    WebViewLoadBar* m_loadBar = nullptr;
    QToolButton* m_close = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_more = nullptr;
    QPointer<QMenu> m_menu;
};
