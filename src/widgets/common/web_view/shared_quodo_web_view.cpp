#include "widgets/common/web_view/shared_quodo_web_view.h"

#include "platform/logger.h"
#include "services/preview_page_html.h"
#include "services/quodo_scheme_hosts.h"
#include "services/quodo_web_view_environment.h"
#include "theme/app_theme.h"
#include "widgets/common/web_view/deferred_web_view_host.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_pool.h"
#include "widgets/common/web_view/web_view_zoom_lock.h"

#include <QEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

// White, with a turning arc in the middle.
class WebViewLoadingCover final : public QWidget {
public:
    explicit WebViewLoadingCover(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("WebViewLoadingCover"));
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::current().scaffoldBackground);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF box(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
        painter.drawArc(box, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

namespace {

constexpr const char* kZoomLockedProperty = "quodoZoomLocked";
// On a pooled page: the page text it shows, loaded by the prewarm or by the preview that gave
// the view back, while no other preview has taken the page over.
constexpr const char* kWarmShellProperty = "quodoWarmShell";

// The page of a preview web view: the link rule for every navigation, no new windows.
class QuodoPreviewPage final : public QWebEnginePage {
public:
    QuodoPreviewPage(QWebEngineProfile* profile, QObject* parent,
                     std::function<void(const QUrl&)> openOutside)
        : QWebEnginePage(profile, parent), m_openOutside(std::move(openOutside)) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    // Never a window; a link the user opened that way goes outside.
                    const QUrl url = request.requestedUrl();
                    if (request.isUserInitiated() &&
                        SharedQuodoWebView::decideNavigation(url, true, false) ==
                            PreviewNavigation::OpenOutside)
                        handOutside(url);
                    else
                        appLog().warning(QStringLiteral("SharedQuodoWebView: new window refused ") +
                                         url.toString());
                });
        connect(this, &QWebEnginePage::loadFinished, this, [this] { m_hostLoad = false; });
    }

    // The next main-frame load is the host's own page text.
    void expectHostLoad() { m_hostLoad = true; }
    // A pooled page changes hands: links go to its new owner.
    void setOpenOutside(std::function<void(const QUrl&)> openOutside) {
        m_openOutside = std::move(openOutside);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const bool hostLoad = m_hostLoad && isMainFrame &&
                              (type == NavigationTypeTyped || type == NavigationTypeOther);
        appLog().debug(QStringLiteral("SharedQuodoWebView: navigation %1 mainFrame=%2 type=%3")
                           .arg(url.toString().left(200))
                           .arg(isMainFrame)
                           .arg(int(type)));
        switch (SharedQuodoWebView::decideNavigation(url, isMainFrame, hostLoad)) {
        case PreviewNavigation::Allow:
            return true;
        case PreviewNavigation::OpenOutside:
            handOutside(url);
            return false;
        case PreviewNavigation::Refuse:
            appLog().warning(QStringLiteral("SharedQuodoWebView: navigation refused ") +
                             url.toString().left(200));
            return false;
        }
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    void handOutside(const QUrl& url) {
        // Later: the engine must finish deciding before a screen opens.
        QTimer::singleShot(0, this, [this, url] {
            m_openOutside(url);
        });
    }

    std::function<void(const QUrl&)> m_openOutside;
    bool m_hostLoad = false;
};

} // namespace

SharedQuodoWebView::SharedQuodoWebView(Callbacks callbacks, Options options, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_options(options) {
    setObjectName(QStringLiteral("SharedQuodoWebView"));
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    m_host = new DeferredWebViewHost([this](QWebEngineView* view) { createView(view); }, this);
    m_cover = new WebViewLoadingCover(this);
    m_cover->hide();
    stack->addWidget(m_host);
    stack->addWidget(m_cover);
    stack->setCurrentWidget(m_host);
}

SharedQuodoWebView::~SharedQuodoWebView() {
    // A pooled page outlives this widget: nothing of it may call back into it.
    if (QWebEngineView* v = view()) {
        v->page()->disconnect(this);
        // The next preview asking for this very page keeps it instead of building it again: a
        // long note's page costs seconds to build and lay out, and a reopened preview of the
        // same note changes none of its blocks.
        if (!m_shownHtml.isEmpty()) {
            v->page()->setProperty(kWarmShellProperty, m_shownHtml);
            // A live page may be taken over for another note: its text stays out of sight
            // until the next preview's own first update replaces it.
            v->page()->runJavaScript(QStringLiteral(
                "(function () { var r = document.getElementById('preview-root');"
                " if (r && r.hasAttribute('data-quodo-live')) r.classList.add('quodo-kept'); })()"));
        }
    }
}

void SharedQuodoWebView::setPool(WebViewPool& pool, int key) {
    m_host->setPool(pool, key);
}

void SharedQuodoWebView::createView(QWebEngineView* view) {
    QPointer<SharedQuodoWebView> self(this);
    auto openOutside = [self](const QUrl& url) {
        if (!self)
            return;
        if (self->m_callbacks.openOutside)
            self->m_callbacks.openOutside(url);
        else
            openLinkFrom(self, url);
    };
    auto* page = dynamic_cast<QuodoPreviewPage*>(view->page());
    if (page) {
        // A pooled page: it and its renderer process serve this widget now.
        page->setOpenOutside(std::move(openOutside));
    } else {
        page = new QuodoPreviewPage(view->page()->profile(), view, std::move(openOutside));
        view->setPage(page);
    }
    // The page's scale is fixed: Ctrl+wheel and pinches do not zoom it.
    if (!view->property(kZoomLockedProperty).toBool()) {
        WebViewZoomLock::install(view);
        view->setProperty(kZoomLockedProperty, true);
    }
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, !m_options.disableVerticalScroll);
    // What shows before the page paints and where it paints nothing: the window's own
    // background, so a dark window does not flash white.
    page->setBackgroundColor(AppTheme::current().scaffoldBackground);

    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadFailedStatus:
            m_shownHtml.clear();
            if (m_callbacks.onReceivedError)
                m_callbacks.onReceivedError(info.errorString(), info.url());
            if (m_callbacks.onLoadStop)
                m_callbacks.onLoadStop(false);
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            m_shownHtml = std::exchange(m_loadingHtml, {});
            if (m_callbacks.onLoadStop)
                m_callbacks.onLoadStop(true);
            break;
        default:
            break;
        }
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                m_shownHtml.clear();
                if (m_callbacks.onReceivedError)
                    m_callbacks.onReceivedError(
                        QStringLiteral("the page's process ended (%1)").arg(code), QUrl());
            });
    connect(page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& position) {
        if (m_callbacks.onScrollChanged)
            m_callbacks.onScrollChanged(position.x(), position.y());
    });

    m_controller = new WebEngineViewController(page, this, WebEngineViewController::kMainWorld);
    if (m_callbacks.onWebViewCreated)
        m_callbacks.onWebViewCreated(m_controller);
    Q_EMIT webViewCreated(m_controller);
    if (m_hasPending) {
        m_hasPending = false;
        startLoad(std::exchange(m_pendingHtml, {}));
    }
}

void SharedQuodoWebView::prewarmPool(WebViewPool& pool, QWidget* window) {
    if (!window || pool.parkedView())
        return;
    // Taking the key is not a use: no preview screen showed yet.
    const int key = pool.getWebViewKey();
    QWebEngineProfile* profile = QuodoWebViewEnvironment::sharedEnvironment();
    auto* view = new QWebEngineView(profile, window);
    QPointer<QWidget> context(window);
    auto* page = new QuodoPreviewPage(profile, view, [context](const QUrl& url) {
        if (context)
            openLinkFrom(context, url);
    });
    view->setPage(page);
    pool.park(key, view, window);
    // A page loads only once its view was on screen: under the window's content, like the
    // screenshot's capture surface, until the shell loaded. A preview may take it before.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFocusPolicy(Qt::NoFocus);
    view->setGeometry(0, 0, std::max(1, window->width() / 2), std::max(1, window->height()));
    view->lower();
    view->show();
    // The shell brings the renderer process up with the preview's stylesheet and scripts.
    QString shell;
    try {
        shell = assemblePreviewShell(AppTheme::current().brightness, PreviewPagePieces::fromBundle());
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("SharedQuodoWebView: prewarm "), error);
        return;
    }
    QPointer<QWebEngineView> guard(view);
    connect(page, &QWebEnginePage::loadFinished, view, [guard, &pool, page, shell](bool ok) {
        // Still parked: no preview took it while it loaded.
        if (!guard || guard->parentWidget() != guard->window() || pool.parkedView() != guard.data())
            return;
        guard->hide();
        if (ok)
            page->setProperty(kWarmShellProperty, shell);
    }, Qt::SingleShotConnection);
    page->expectHostLoad();
    page->setHtml(shell, QUrl(QLatin1String(kPreviewPageBaseUrl)));
}

void SharedQuodoWebView::loadPageHtml(const QString& html) {
    if (!view()) {
        m_pendingHtml = html;
        m_hasPending = true;
        return;
    }
    startLoad(html);
}

void SharedQuodoWebView::startLoad(const QString& html) {
    auto* page = static_cast<QuodoPreviewPage*>(view()->page());
    // Only the first load after the pool handed the page over may find it ready.
    const QString warm = page->property(kWarmShellProperty).toString();
    page->setProperty(kWarmShellProperty, QVariant());
    m_shownHtml.clear();
    if (!warm.isEmpty() && warm == html && m_controller) {
        // The pooled page shows this very page text: loading it again would only cost the time
        // the pool saved. Its document gets this controller's host bridge; an attached preview's
        // first fragment then changes only what changed meanwhile.
        m_controller->attachToLoadedDocument();
        m_shownHtml = html;
        QPointer<SharedQuodoWebView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            // A kept page may be scrolled: its new owner hears where, as from a scroll.
            const QPointF at = self->view()->page()->scrollPosition();
            if (!at.isNull() && self->m_callbacks.onScrollChanged)
                self->m_callbacks.onScrollChanged(at.x(), at.y());
            if (self->m_callbacks.onLoadStop)
                self->m_callbacks.onLoadStop(true);
        });
        return;
    }
    const bool inlinePage = html.toUtf8().size() <= kInlineHtmlLimit;
    // A page as large as a long note itself is not worth a copy held for the next preview.
    m_loadingHtml = inlinePage ? html : QString();
    page->expectHostLoad();
    if (!inlinePage) {
        page->load(QuodoWebViewEnvironment::schemeHosts().publishPage(html));
        return;
    }
    page->setHtml(html, QUrl(QLatin1String(kPreviewPageBaseUrl)));
}

void SharedQuodoWebView::setLoading(bool loading) {
    m_cover->setVisible(loading);
    if (loading)
        m_cover->raise();
}

bool SharedQuodoWebView::isLoading() const {
    return !m_cover->isHidden();
}

WebEngineViewController* SharedQuodoWebView::controller() const {
    return m_controller;
}

void SharedQuodoWebView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // The theme changed: the page's own background follows the window's.
    if (QWebEngineView* v = view(); v && v->page())
        v->page()->setBackgroundColor(AppTheme::current().scaffoldBackground);
}

QWebEngineView* SharedQuodoWebView::view() const {
    return m_host->view();
}
