#pragma once

#include "theme/app_theme.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class AnalyticsService;
class MarkdownRepository;
class SharedQuodoWebView;
class WebViewController;

// Waits until the page reports document.readyState "complete", polling every `interval`, then
// ends loading and awaits `onLoaded`. After `timeout` it shows the time-out message and ends
// loading; a check that keeps failing for that long shows the failure, records it and ends
// loading. Without `poll` it returns at once. Never throws.
struct WebViewLoadCheck {
    bool poll = true;
    std::function<QCoro::Task<void>(WebViewController* controller)> onLoaded;
    std::function<void(bool loading)> setLoading;
    std::function<void(const QString& message)> showError;
    AnalyticsService* analytics = nullptr;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    std::chrono::milliseconds interval = std::chrono::milliseconds(100);
};
QCoro::Task<void> checkWebViewLoadComplete(QPointer<WebViewController> controller,
                                           WebViewLoadCheck check);

// The preview's web view with its page: the shell (attached to the editor: fragments are put
// into it later) or the full page of a Markdown text, built for the current brightness and
// loaded once the view exists; the loading cover shows until the page is complete.
class PreviewWebViewContent final : public QWidget {
    Q_OBJECT

public:
    // Builds the page text: the shell when attached, else the full page of the Markdown.
    using PageSource = std::function<QCoro::Task<QString>(QString markdown, bool attached,
                                                          AppBrightness brightness)>;

    struct Callbacks {
        std::function<void(WebViewController* controller)> onWebViewCreated;
        // The page is complete (after the load check).
        std::function<void(WebViewController* controller)> onLoadComplete;
        std::function<void(bool loading)> setLoading;
        // Scrolled further than 120 from the top, or not.
        std::function<void(bool beyond)> onScrollThreshold;
        std::function<void(const QString& message)> showError;
        // The preview font id, applied to each loaded page; none keeps the page's families.
        std::function<std::optional<QString>()> currentFont;
        // http, https and mailto links; by default the system's handler.
        std::function<void(const QUrl& url)> openOutside;
    };

    PreviewWebViewContent(PageSource source, QString markdown, bool attached, bool reportErrors,
                          Callbacks callbacks, QWidget* parent = nullptr);

    // The page source over the core's renderer and the bundled pieces.
    static PageSource corePageSource(MarkdownRepository& markdown);

    // Builds and loads the page again for `markdown` (the full page; the shell ignores it).
    // A build overtaken by a later one is dropped.
    void reload(QString markdown);

    // Where the load-status failures are recorded; none by default.
    void setAnalytics(AnalyticsService* analytics) { m_analytics = analytics; }

    bool isLoading() const { return m_loading; }
    SharedQuodoWebView* webView() const { return m_view; }
    WebViewController* controller() const;

    static constexpr double kScrollThreshold = 120;

protected:
    // A theme change switches the page's light/dark class in place.
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> buildAndLoad(QString markdown, int generation);
    void setLoadingState(bool loading);
    void fail(const QString& message);

    PageSource m_source;
    QString m_markdown;
    bool m_attached;
    bool m_reportErrors;
    Callbacks m_callbacks;
    SharedQuodoWebView* m_view = nullptr;
    AnalyticsService* m_analytics = nullptr;
    AppBrightness m_brightness = AppBrightness::Light;
    bool m_loading = false;
    bool m_created = false;
    int m_generation = 0;
};
