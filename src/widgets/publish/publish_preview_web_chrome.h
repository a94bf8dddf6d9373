#pragma once

#include "widgets/publish/publish_web_engine.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class DeferredWebViewHost;
class QLabel;
class QTimer;
class QToolButton;
class QWebEnginePage;
class QWebEngineView;
class RoutePageAppBar;
class WebEngineViewController;
class WebViewChromeTitleArea;
class WebViewLoadBar;
class WebViewPopupMenuDismissCoordinator;
class DesktopWorkspaceToolbar;

// What the site preview's frame can do beyond browsing; the surface supplies them.
// The ready state of the site preview: the preview server's pages in a web view of their own
// profile (which does not serve the application's "quodo" scheme and keeps nothing on disk), in
// a browser-like frame: close, back, forward, the address (a click opens it in the system
// browser), a 2-pixel loading bar, an optional deploy badge and the more menu. A wide window
// (at least 600) gets a toolbar strip, a narrow one an app bar with forward in the menu.
class PublishPreviewWebChrome final : public PublishPreviewChrome {
    Q_OBJECT

public:
    // Opens an address with the system; false when it could not.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    static constexpr int kPageLoadWatchdogMs = 12000;
    static constexpr int kNavigationSyncMs = 40;
    static constexpr int kHistoryStepMs = 300;
    static constexpr int kLoadingBarHideMs = 300;
    static constexpr int kEditorSaveReloadMs = 300;

    PublishPreviewWebChrome(QString url, PublishPreviewChromeActions actions,
                            QWidget* deployIndicator, int tabReturnReloadNonce,
                            int editorSaveReloadNonce, QWidget* parent = nullptr);
    ~PublishPreviewWebChrome() override;

    void setReloadNonces(int tabReturnReloadNonce, int editorSaveReloadNonce) override;
    void setDeployIndicator(QWidget* indicator);

    const QString& siteRootUrl() const { return m_siteRootUrl; }
    const QString& currentUrl() const { return m_currentUrl; }
    const std::optional<QString>& pageTitle() const { return m_pageTitle; }
    double loadProgress() const { return m_loadProgress; }
    bool isPageLoading() const { return m_isPageLoading; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isHistoryNavigationActive() const { return m_historyNavigationActive; }
    bool isWideForm() const { return m_wideForm; }

    QWebEngineView* view() const;
    QToolButton* backButton() const;
    QToolButton* forwardButton() const { return m_forward; }
    QToolButton* closeButton() const;
    QToolButton* moreButton() const;
    QLabel* addressLink() const { return m_address; }
    WebViewPopupMenuDismissCoordinator* popupMenuDismiss() const { return m_popupMenuDismiss; }

    // The more menu as it would open now (the caller owns it).
    QMenu* buildMoreMenu();
    void openMoreMenu();
    QMenu* openMenu() const { return m_menu; }

    void reloadCurrentPage();
    void loadSiteRoot();
    void navigateHistory(bool back);
    void openCurrentUrlInSystemBrowser();
    void setUrlOpenerForTesting(UrlOpener opener) { m_opener = std::move(opener); }

    // Only web addresses go to the system browser.
    static bool isSystemBrowserUrl(const QUrl& url);

Q_SIGNALS:
    void stateChanged();
    // Each reload the chrome asks the web view for (tests count them).
    void reloadRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createView(QWebEngineView* view);
    void applyUriFromWebView(const QUrl& url);
    void markPageLoading();
    void applyLoadProgress(int percent);
    void finishPageLoad(const std::optional<QUrl>& url);
    void clearLoadingProgress();
    void handleLoadStop(const QUrl& url);
    void requestNavigationStateSync();
    void syncNavigationState();
    void beginHistoryNavigation();
    void setProgress(double progress);
    void updateForm();
    void refresh();
    void retranslateUi();

    QString m_siteRootUrl;
    QString m_currentUrl;
    std::optional<QString> m_pageTitle;
    double m_loadProgress = 0;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    quint64 m_navigationSyncSerial = 0;
    bool m_isPageLoading = false;
    bool m_historyNavigationActive = false;
    bool m_wideForm = true;
    int m_tabReturnReloadNonce;
    int m_editorSaveReloadNonce;
    PublishPreviewChromeActions m_actions;
    UrlOpener m_opener;

    QTimer* m_navigationSyncTimer;
    QTimer* m_loadingBarHideTimer;
    QTimer* m_pageLoadWatchdog;
    QTimer* m_historyNavigationTimer;
    WebViewPopupMenuDismissCoordinator* m_popupMenuDismiss = nullptr;
    QPointer<WebEngineViewController> m_controller;
    DeferredWebViewHost* m_host = nullptr;

    DesktopWorkspaceToolbar* m_toolbar = nullptr;
    QToolButton* m_close = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QLabel* m_address = nullptr;
    QToolButton* m_more = nullptr;
    QWidget* m_wideIndicatorSlot = nullptr;
    WebViewLoadBar* m_wideLoadBar = nullptr;
    RoutePageAppBar* m_appBar = nullptr;
    QToolButton* m_narrowClose = nullptr;
    QToolButton* m_narrowBack = nullptr;
    QToolButton* m_narrowMore = nullptr;
    QWidget* m_narrowIndicatorSlot = nullptr;
    WebViewChromeTitleArea* m_titleArea = nullptr;
    WebViewLoadBar* m_narrowLoadBar = nullptr;
    QPointer<QWidget> m_deployIndicator;
    QPointer<QMenu> m_menu;
};
