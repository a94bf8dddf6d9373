#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class DeferredWebViewHost;
class QWebEngineView;
class WebEngineViewController;
class WebViewLoadingCover;
class WebViewPool;

// What a preview web view does with a navigation.
enum class PreviewNavigation {
    Allow,       // quodo: pages, about:blank and the host's own loads
    OpenOutside, // http, https and mailto: handed to the link opener, the view stays
    Refuse,      // everything else (file:, javascript:, data: from the page, unknown schemes)
};

// The application's web view for note pages: created in the shared environment (which serves
// "quodo"), with a loading cover above it, every navigation going through the preview's link
// rules and every new window refused. Page scripts and host handlers run in the page's own
// script world, so the page's functions and the host bridge see each other; only bundled
// scripts can run there (the page's Content-Security-Policy allows no other).
//
// The view itself is created once the widget is first painted (see DeferredWebViewHost);
// onWebViewCreated tells when.
class SharedQuodoWebView final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(WebEngineViewController* controller)> onWebViewCreated;
        // A page load ended, successfully or not.
        std::function<void(bool ok)> onLoadStop;
        std::function<void(const QString& description, const QUrl& url)> onReceivedError;
        std::function<void(double x, double y)> onScrollChanged;
        // Opens an http, https or mailto link outside the preview; by default openLinkFrom.
        std::function<void(const QUrl& url)> openOutside;
    };

    struct Options {
        bool disableHorizontalScroll = false;
        bool disableVerticalScroll = false;
    };

    // Pages above this size are served through the scheme: inline loading stops at 2 MB.
    static constexpr qsizetype kInlineHtmlLimit = 1536 * 1024;

    explicit SharedQuodoWebView(Callbacks callbacks, Options options, QWidget* parent = nullptr);
    explicit SharedQuodoWebView(Callbacks callbacks, QWidget* parent = nullptr)
        : SharedQuodoWebView(std::move(callbacks), Options{}, parent) {}
    ~SharedQuodoWebView() override;

    // Shares the pool's view of `key` (see WebViewPool). Before the view exists.
    void setPool(WebViewPool& pool, int key);

    // Starts the web engine and parks a preview view with the preview's shell loaded in the
    // pool, kept by `window`, so the next preview screen finds its page and renderer process
    // running. Does nothing when the pool already holds a view.
    static void prewarmPool(WebViewPool& pool, QWidget* window);
    // Remembers that this session showed a note preview (its web view was made).
    static void rememberPreviewShown(WebViewPool& pool);
    // Reads and forgets the mark the last session left. main() takes it before start-up, whose
    // preview screens set the mark for this session.
    static bool takePreviewShownMark();
    // For start-up: when the last session showed a note preview, prewarms the pool once the
    // application settled (unless a preview view came first).
    static void prewarmPoolIfPreviewWasShown(WebViewPool& pool, QWidget* window,
                                             bool shownLastSession);
    static constexpr const char* kPreviewShownKey = "web_view/preview_shown_last_session";
    static constexpr int kPrewarmDelayMs = 1500;

    // Loads page text with the base URL "quodo://web-static/" (through the scheme when it is
    // too large to load inline). Before the view exists the text waits for it.
    void loadPageHtml(const QString& html);

    // The loading cover (white, with a busy indicator) over the view.
    void setLoading(bool loading);
    bool isLoading() const;

    // Null until the view is created.
    QWebEngineView* view() const;
    WebEngineViewController* controller() const;

    // The link rule. `hostLoad` is true for a load the host itself started (its page text).
    static PreviewNavigation decideNavigation(const QUrl& url, bool isMainFrame, bool hostLoad);
    // Opens `url` with the system's handler when it is http, https or mailto; false otherwise
    // or when the system refused.
    static bool openWithSystem(const QUrl& url);
    // A link followed in a preview: http and https in the in-app browser of the application's
    // router that `context` sits in (the system browser without one), mailto with the system.
    static void openLinkFrom(QWidget* context, const QUrl& url);

Q_SIGNALS:
    void webViewCreated(WebEngineViewController* controller);

protected:
    void changeEvent(QEvent* event) override;

private:
    void createView(QWebEngineView* view);
    void startLoad(const QString& html);

    Callbacks m_callbacks;
    Options m_options;
    DeferredWebViewHost* m_host = nullptr;
    WebViewLoadingCover* m_cover = nullptr;
    QPointer<WebEngineViewController> m_controller;
    QString m_pendingHtml;
    bool m_hasPending = false;
    // The page text of the load under way, then of the page shown once it loaded (empty while
    // the view shows no whole page of ours).
    QString m_loadingHtml;
    QString m_shownHtml;
};
