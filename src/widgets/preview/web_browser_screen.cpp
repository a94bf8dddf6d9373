#include "widgets/preview/web_browser_screen.h"

#include "widgets/common/web_view/system_browser_url.h"

#include "platform/logger.h"
#include "platform/navigator.h"
#include "services/quodo_web_view_environment.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/app_popup_menu.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/toast_host.h"
#include "widgets/common/web_view/deferred_web_view_host.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_chrome_title_area.h"
#include "widgets/common/web_view/web_view_load_bar.h"
#include "widgets/common/web_view/web_view_more_menu_icon_row.h"
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace {

enum class BrowserIcon { forward, refresh, moreVert, openInBrowser, link };

// Material-style glyphs on the 24-unit grid.
void drawIcon(QPainter& p, BrowserIcon icon, const QColor& color) {
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    switch (icon) {
    case BrowserIcon::forward: {
        p.setPen(pen);
        p.drawLine(QPointF(5, 12), QPointF(18, 12));
        p.drawLine(QPointF(12.5, 6.5), QPointF(18, 12));
        p.drawLine(QPointF(12.5, 17.5), QPointF(18, 12));
        break;
    }
    case BrowserIcon::refresh: {
        p.setPen(pen);
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(19.5, 4);
        head.lineTo(19.5, 9.5);
        head.lineTo(14, 9.5);
        p.drawPath(head);
        break;
    }
    case BrowserIcon::moreVert:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {6.0, 12.0, 18.0})
            p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case BrowserIcon::openInBrowser: {
        p.setPen(pen);
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawLine(QPointF(4, 8), QPointF(20, 8));
        p.drawLine(QPointF(12, 18), QPointF(12, 11));
        p.drawLine(QPointF(9, 14), QPointF(12, 11));
        p.drawLine(QPointF(15, 14), QPointF(12, 11));
        break;
    }
    case BrowserIcon::link: {
        p.setPen(pen);
        p.drawRoundedRect(QRectF(2.5, 8, 10, 8), 4, 4);
        p.drawRoundedRect(QRectF(11.5, 8, 10, 8), 4, 4);
        break;
    }
    }
}

QIcon browserIcon(BrowserIcon icon) {
    return iconWithFadedDisabled(
        [icon](const QColor& color, qreal dpr) {
            return paintOnIconGrid(24, dpr, [&](QPainter& p) { drawIcon(p, icon, color); });
        },
        24, &AppColorScheme::onSurface);
}

QToolButton* iconButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    setAppButtonKind(button, AppButtonKind::Icon);
    button->setIconSize(QSize(20, 20));
    return button;
}

// The browser's page: its rules for every navigation; a new window opens here instead.
class BrowserPage final : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent,
                std::function<void(const QUrl&)> openOutside)
        : QWebEnginePage(profile, parent), m_openOutside(std::move(openOutside)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        switch (WebBrowserScreen::decideNavigation(url)) {
        case BrowserNavigation::Allow:
            return true;
        case BrowserNavigation::OpenOutside:
            if (isMainFrame)
                QTimer::singleShot(0, this, [this, url] { m_openOutside(url); });
            return false;
        case BrowserNavigation::Refuse:
            appLog().warning(QStringLiteral("WebBrowserScreen: navigation refused ") +
                             url.toString().left(200));
            return false;
        }
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return this; }

private:
    std::function<void(const QUrl&)> m_openOutside;
};

} // namespace

WebBrowserScreen::WebBrowserScreen(QString url, QWidget* parent, UrlOpener opener)
    : QWidget(parent), m_url(std::move(url)), m_currentUrl(m_url.trimmed()),
      m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("WebBrowserScreen"));
    if (!m_opener)
        m_opener = [](const QUrl& target) { return QDesktopServices::openUrl(target); };
    QPointer<WebBrowserScreen> self(this);
    // Closes the open more menu when the page is clicked.
    m_popupMenuDismiss = new WebViewPopupMenuDismissCoordinator(
        [self] {
            if (self && self->m_menu)
                self->m_menu->close();
        },
        this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_close = iconButton(QStringLiteral("webBrowserClose"), this);
    m_close->setIcon(appIcon(AppIconKind::close, 20, &AppColorScheme::onSurface));
    connect(m_close, &QToolButton::clicked, this, [this] { close(); });
    m_back = iconButton(QStringLiteral("webBrowserBack"), this);
    m_back->setIcon(iconWithFadedDisabled(
        [](const QColor& color, qreal dpr) {
            return appIconPixmap(AppIconKind::arrowBack, 24, color, dpr);
        },
        24, &AppColorScheme::onSurface));
    connect(m_back, &QToolButton::clicked, this, [this] { goBack(); });
    m_more = iconButton(QStringLiteral("webBrowserMore"), this);
    m_more->setIcon(browserIcon(BrowserIcon::moreVert));
    connect(m_more, &QToolButton::clicked, this, [this] { openMoreMenu(); });

    m_title = new WebViewChromeTitleArea(std::nullopt, m_currentUrl, this);
    m_loadBar = new WebViewLoadBar(this);
    m_loadBar->setObjectName(QStringLiteral("webBrowserLoadBar"));

    const AppTheme& theme = AppTheme::current();
    RoutePageAppBarOptions options;
    options.automaticallyImplyLeading = false;
    options.leading = m_close;
    options.titleWidget = m_title;
    options.actions = {m_back, m_more};
    options.bottom = m_loadBar;
    options.backgroundColor = theme.colors.surfaceContainerHigh.isValid()
                                  ? theme.colors.surfaceContainerHigh
                                  : theme.colors.surface;
    column->addWidget(buildRoutePageAppBar(QString(), std::move(options)));

    m_host = new DeferredWebViewHost([this](QWebEngineView* view) { createView(view); }, this,
                                     [] { return QuodoWebViewEnvironment::browserProfile(); });
    column->addWidget(stackWebViewWithPopupMenuShield(m_popupMenuDismiss, m_host), 1);
    refresh();
}

WebBrowserScreen::~WebBrowserScreen() = default;

void WebBrowserScreen::createView(QWebEngineView* view) {
    QPointer<WebBrowserScreen> self(this);
    auto* page = new BrowserPage(view->page()->profile(), view, [self](const QUrl& url) {
        if (self && !self->m_opener(url))
            appLog().warning(QStringLiteral("WebBrowserScreen: cannot open ") + url.toString());
    });
    view->setPage(page);
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        syncUrlFrom(m_host->view()->page()->url());
        setProgress(0.05);
        syncNavigationState();
    });
    connect(page, &QWebEnginePage::loadProgress, this,
            [this](int percent) { setProgress(std::clamp(percent / 100.0, 0.0, 1.0)); });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        QWebEnginePage* page = m_host->view()->page();
        syncUrlFrom(page->url());
        m_pageTitle = page->title();
        setProgress(1);
        QPointer<WebBrowserScreen> self(this);
        QTimer::singleShot(300, this, [self] {
            if (self)
                self->setProgress(0);
        });
        syncNavigationState();
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        syncUrlFrom(url);
        syncNavigationState();
    });
    m_controller = new WebEngineViewController(page, this);
    m_popupMenuDismiss->bindWebViewController(m_controller);
    syncNavigationState();
    // Qt's parser refuses an address with blanks around it, so the engine gets it trimmed.
    page->load(QUrl(m_url.trimmed()));
}

QWebEngineView* WebBrowserScreen::view() const {
    return m_host->view();
}

void WebBrowserScreen::syncNavigationState() {
    QWebEngineView* view = m_host->view();
    if (!view)
        return;
    const bool back = view->history()->canGoBack();
    const bool forward = view->history()->canGoForward();
    if (back == m_canGoBack && forward == m_canGoForward)
        return;
    m_canGoBack = back;
    m_canGoForward = forward;
    refresh();
}

void WebBrowserScreen::syncUrlFrom(const QUrl& url) {
    const QString text = url.toString();
    if (url.isEmpty() || text == m_currentUrl)
        return;
    m_currentUrl = text;
    refresh();
}

void WebBrowserScreen::setProgress(double progress) {
    m_progress = progress;
    m_loadBar->setProgress(progress);
    Q_EMIT stateChanged();
}

void WebBrowserScreen::refresh() {
    m_title->setPage(m_pageTitle, m_currentUrl);
    m_back->setEnabled(m_canGoBack);
    m_close->setToolTip(tr("Close"));
    m_back->setToolTip(tr("Back"));
    m_more->setToolTip(tr("More Actions"));
    Q_EMIT stateChanged();
}

void WebBrowserScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void WebBrowserScreen::goBack() {
    QWebEngineView* view = m_host->view();
    if (!view || !view->history()->canGoBack())
        return;
    view->back();
    syncNavigationState();
}

void WebBrowserScreen::goForward() {
    QWebEngineView* view = m_host->view();
    if (!view || !view->history()->canGoForward())
        return;
    view->forward();
    syncNavigationState();
}

void WebBrowserScreen::reloadPage() {
    QWebEngineView* view = m_host->view();
    if (!view)
        return;
    setProgress(0.05);
    view->reload();
    syncNavigationState();
}

void WebBrowserScreen::copyUrl() {
    QGuiApplication::clipboard()->setText(m_currentUrl);
    showMessage(tr("URL copied"));
}

bool WebBrowserScreen::isSystemBrowserUrl(const QUrl& url) {
    return ::isSystemBrowserUrl(url);
}

void WebBrowserScreen::openInSystemBrowser() {
    const QUrl url(m_currentUrl);
    // Only web addresses: the system would run anything else with its own handler.
    if (!isSystemBrowserUrl(url))
        return;
    if (m_opener(url))
        return;
    appLog().error(QStringLiteral("WebBrowserScreen: cannot open in the system browser ") +
                   m_currentUrl);
    showMessage(tr("Failed to open in system browser"));
}

void WebBrowserScreen::close() {
    if (Navigator* navigator = Navigator::of(this))
        navigator->maybePop();
}

void WebBrowserScreen::showMessage(const QString& text) {
    ToastHost* host = ToastHost::current();
    if (!host)
        return;
    SnackBarOptions options;
    options.text = text;
    options.background = AppTheme::current().colors.inverseSurface;
    options.foreground = AppTheme::current().colors.surface;
    host->showSnackBar(options);
}

QMenu* WebBrowserScreen::buildMoreMenu() {
    auto* menu = new QMenu(this);
    applyAppPopupMenuStyle(menu);
    QPointer<WebBrowserScreen> self(this);
    auto* row =
        new WebViewMoreMenuIconRow(menu, {{browserIcon(BrowserIcon::forward), tr("Forward"),
                                           [self] {
                                               if (self) {
                                                   self->m_popupMenuDismiss->onPopupMenuClosed();
                                                   self->goForward();
                                               }
                                           },
                                           m_canGoForward},
                                          {browserIcon(BrowserIcon::refresh), tr("Reload"),
                                           [self] {
                                               if (self) {
                                                   self->m_popupMenuDismiss->onPopupMenuClosed();
                                                   self->reloadPage();
                                               }
                                           },
                                           true}});
    menu->addAction(WebViewMoreMenuIconRowMenuEntry::forContext(row, menu));
    auto* divider = new QWidget;
    divider->setFixedHeight(16);
    menu->addAction(appPopupMenuItem(divider, menu));
    menu->addAction(buildIconTextMenuItem(menu, browserIcon(BrowserIcon::openInBrowser),
                                          tr("Open in system browser"),
                                          QStringLiteral("openInSystemBrowser")));
    menu->addAction(buildIconTextMenuItem(menu, browserIcon(BrowserIcon::link), tr("Copy URL"),
                                          QStringLiteral("copyUrl")));
    connect(menu, &QMenu::triggered, this, [self](QAction* action) {
        if (!self)
            return;
        self->m_popupMenuDismiss->onPopupMenuClosed();
        const QString choice = action->data().toString();
        if (choice == QLatin1String("openInSystemBrowser"))
            self->openInSystemBrowser();
        else if (choice == QLatin1String("copyUrl"))
            self->copyUrl();
    });
    return menu;
}

void WebBrowserScreen::openMoreMenu() {
    if (m_menu)
        m_menu->deleteLater();
    m_menu = buildMoreMenu();
    m_popupMenuDismiss->onPopupMenuOpened();
    QPointer<WebBrowserScreen> self(this);
    connect(m_menu, &QMenu::aboutToHide, this, [self] {
        if (self)
            self->m_popupMenuDismiss->onPopupMenuClosed();
    });
    popupMenuAt(m_menu, m_more);
}

BrowserNavigation WebBrowserScreen::decideNavigation(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? BrowserNavigation::Refuse : BrowserNavigation::Allow;
    if (scheme == QLatin1String("about") && url.path() == QLatin1String("blank"))
        return BrowserNavigation::Allow;
    if (scheme == QLatin1String("mailto"))
        return BrowserNavigation::OpenOutside;
    return BrowserNavigation::Refuse;
}
