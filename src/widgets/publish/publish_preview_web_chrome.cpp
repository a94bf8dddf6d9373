/*
 * Shows the preview of a site in a web view under one of two headers: a toolbar with an address
 * link for wide windows, or an app bar with a title area for narrow ones. Page signals feed the
 * current address, title, load progress and history flags, and refresh() and setProgress() copy
 * that state into both headers, so a change of form needs no catching up. The web view comes
 * through a host callback, so view() can be null and the navigation methods check it first.
 * Single-shot timers end stalled loads, hide the finished load bar, merge history checks and bound
 * the quiet period around a back or forward step. Site-level commands such as restart, export and
 * deploy are handed to the callbacks in m_actions.
 */
#include "widgets/publish/publish_preview_web_chrome.h"

#include "theme/theme_changes.h"
#include "widgets/common/web_view/system_browser_url.h"

#include "platform/logger.h"
#include "services/quodo_web_view_environment.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/app_popup_menu.h"
#include "widgets/common/desktop_workspace_toolbar.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/toast_host.h"
#include "widgets/common/web_view/deferred_web_view_host.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_chrome_title_area.h"
#include "widgets/common/web_view/web_view_load_bar.h"
#include "widgets/common/web_view/web_view_more_menu_icon_row.h"
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"
#include "widgets/publish/publish_icons.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace {

// Compared with the width of the whole window, not of this widget: 600 gives the wide form, 599
// the narrow one.
constexpr int kWideMinWidth = 600;

// The value travels through a menu action as an int and is cast back in the triggered handler, so
// both sides must use this enum. The first entry has the value 0, which is also what an empty
// QVariant converts to.
enum class MenuItem { warmRestart, coldRestart, edit, exportSite, deploy, logs };

// The preview's page: every link and script navigates inside it; new windows are refused, so a
// theme cannot open pages outside the frame.
class SitePreviewPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

QToolButton* iconButton(const QString& objectName, const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    setAppButtonKind(button, AppButtonKind::Icon);
    button->setIconSize(QSize(20, 20));
    button->setIcon(icon);
    return button;
}

// The address in the wide strip: a link that opens it in the system browser.
class AddressLink final : public QLabel {
public:
    // The horizontal policy is Ignored so that a long address can be squeezed by the layout
    // instead of forcing the toolbar wider. Plain text keeps markup characters in an address from
    // being rendered.
    AddressLink(std::function<void()> onClick, QWidget* parent)
        : QLabel(parent), m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("publishPreviewAddress"));
        setCursor(Qt::PointingHandCursor);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setThemeColor(this, QPalette::WindowText, &AppColorScheme::primary);
    }

    // The size hint depends on m_address and not on the label's text, so the layout must be told
    // of the change here. Eliding follows at once because a new address need not cause a resize.
    void setAddress(const QString& address) {
        m_address = address;
        updateGeometry();
        elide();
    }

    // The toolbar sizes its aligned title by its hint; the elided text would keep an empty
    // label at no width, so the hint is the whole address.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        // Rounded up with a pixel to spare: eliding measures in fractions of a pixel.
        const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_address))) + 1;
        // An address measuring 183.4 px gives 184 + 1 = 185 px, plus the left and right margins.
        return {text + margins.left() + margins.right(), QLabel::sizeHint().height()};
    }
    // Zero width lets the layout shrink the link completely; QLabel's own minimum would follow the
    // text shown at the moment.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    // Acts on release inside the label, so a press that is dragged off the link before release
    // opens nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onClick)
            m_onClick();
    }

private:
    // Cuts from the full address, not from the text already shown, so the link grows back when the
    // label gets wider. This does not loop through resizeEvent, since the size hint ignores the
    // shown text.
    void elide() { setText(fontMetrics().elidedText(m_address, Qt::ElideRight, std::max(0, width()))); }

    std::function<void()> m_onClick;
    // The uncut address; text() may hold a shortened form and must not be used as a URL.
    QString m_address;
};

} // namespace

// The nonces given here are the starting point for setReloadNonces(), so passing the same values
// later causes no reload. The site root is kept as given and trimmed when it is loaded, while the
// current address is trimmed at once.
PublishPreviewWebChrome::PublishPreviewWebChrome(QString url, PublishPreviewChromeActions actions,
                                                 QWidget* deployIndicator, int tabReturnReloadNonce,
                                                 int editorSaveReloadNonce, QWidget* parent)
    : PublishPreviewChrome(parent), m_siteRootUrl(url), m_currentUrl(url.trimmed()),
      m_tabReturnReloadNonce(tabReturnReloadNonce), m_editorSaveReloadNonce(editorSaveReloadNonce),
      m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("PublishPreviewWebChrome"));
    // Returns whether the system accepted the request; openCurrentUrlInSystemBrowser() relies on
    // that result to decide whether to report a failure.
    m_opener = [](const QUrl& target) { return QDesktopServices::openUrl(target); };
    const AppTheme& theme = AppTheme::current();
    setAutoFillBackground(true);
    setThemeColor(this, QPalette::Window, &AppColorScheme::surface);

    const auto singleShot = [this](int ms) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(ms);
        return timer;
    };
    m_navigationSyncTimer = singleShot(kNavigationSyncMs);
    connect(m_navigationSyncTimer, &QTimer::timeout, this, [this] { syncNavigationState(); });
    m_loadingBarHideTimer = singleShot(kLoadingBarHideMs);
    connect(m_loadingBarHideTimer, &QTimer::timeout, this, [this] { setProgress(0); });
    // Ends the loading state if neither a finish nor a failure arrives in time, since otherwise
    // the load bar would stay partly filled. The flag is tested again on timeout, so a load that
    // has already ended is not reported.
    m_pageLoadWatchdog = singleShot(kPageLoadWatchdogMs);
    connect(m_pageLoadWatchdog, &QTimer::timeout, this, [this] {
        if (!m_isPageLoading)
            return;
        appLog().warning(QStringLiteral("Publish preview page load did not finish within 12 s"));
        finishPageLoad(std::nullopt);
    });
    // Closes the quiet period opened by beginHistoryNavigation(). Until it fires, load signals do
    // not move the bar; afterwards the back and forward flags are read once more, because the
    // history may have settled in the meantime.
    m_historyNavigationTimer = singleShot(kHistoryStepMs);
    connect(m_historyNavigationTimer, &QTimer::timeout, this, [this] {
        m_historyNavigationActive = false;
        requestNavigationStateSync();
    });

    // The callback holds a guarded pointer, so a call arriving after this widget is gone does
    // nothing. It must also check m_menu, since no menu exists before the first opening.
    QPointer<PublishPreviewWebChrome> self(this);
    m_popupMenuDismiss = new WebViewPopupMenuDismissCoordinator(
        [self] {
            if (self && self->m_menu)
                self->m_menu->close();
        },
        this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Wide strip.
    const ThemeColor onSurface = &AppColorScheme::onSurface;
    m_close = iconButton(QStringLiteral("publishPreviewClose"),
                         appIcon(AppIconKind::close, 20, onSurface), this);
    // The callback is tested first because calling an empty std::function throws.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    m_back = iconButton(QStringLiteral("publishPreviewBack"),
                        iconWithFadedDisabled(
                            [](const QColor& c, qreal dpr) {
                                return appIconPixmap(AppIconKind::arrowBack, 24, c, dpr);
                            },
                            24, onSurface),
                        this);
    connect(m_back, &QToolButton::clicked, this, [this] { navigateHistory(true); });
    m_forward = iconButton(QStringLiteral("publishPreviewForward"),
                           publishIcon(PublishIcon::arrowForward, onSurface), this);
    connect(m_forward, &QToolButton::clicked, this, [this] { navigateHistory(false); });
    auto* leading = new QWidget(this);
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(0);
    leadingRow->addWidget(m_close);
    leadingRow->addWidget(m_back);
    leadingRow->addWidget(m_forward);
    // The link opens m_currentUrl, the page being viewed, which may differ from the site root.
    m_address = new AddressLink([this] { openCurrentUrlInSystemBrowser(); }, this);
    m_more = iconButton(QStringLiteral("publishPreviewMore"),
                        publishIcon(PublishIcon::moreVert, onSurface), this);
    connect(m_more, &QToolButton::clicked, this, [this] { openMoreMenu(); });
    // An indicator is a single widget and can sit in one header at a time, so each header has its
    // own slot and updateForm() moves the indicator between them.
    m_wideIndicatorSlot = new QWidget(this);
    auto* wideSlotRow = new QHBoxLayout(m_wideIndicatorSlot);
    wideSlotRow->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new DesktopWorkspaceToolbar(m_address, {m_wideIndicatorSlot, m_more}, leading, this);
    m_toolbar->setObjectName(QStringLiteral("publishPreviewToolbar"));
    column->addWidget(m_toolbar);
    m_wideLoadBar = new WebViewLoadBar(this);
    column->addWidget(m_wideLoadBar);

    // Narrow app bar.
    m_narrowClose = iconButton(QStringLiteral("publishPreviewNarrowClose"),
                               appIcon(AppIconKind::close, 20, onSurface), this);
    connect(m_narrowClose, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    // Reuses the icon of the wide button, so that button must be built first; the same holds for
    // the narrow menu button below.
    m_narrowBack = iconButton(QStringLiteral("publishPreviewNarrowBack"), m_back->icon(), this);
    connect(m_narrowBack, &QToolButton::clicked, this, [this] { navigateHistory(true); });
    m_narrowMore = iconButton(QStringLiteral("publishPreviewNarrowMore"), m_more->icon(), this);
    connect(m_narrowMore, &QToolButton::clicked, this, [this] { openMoreMenu(); });
    m_narrowIndicatorSlot = new QWidget(this);
    auto* narrowSlotRow = new QHBoxLayout(m_narrowIndicatorSlot);
    narrowSlotRow->setContentsMargins(0, 0, 0, 0);
    m_titleArea = new WebViewChromeTitleArea(std::nullopt, m_currentUrl, this);
    m_narrowLoadBar = new WebViewLoadBar(this);
    // The narrow bar has no room set aside for a forward button; buildMoreMenu() offers that step
    // in the menu instead. The options are moved into the bar, so they must be complete before it
    // is constructed.
    RoutePageAppBarOptions appBar;
    appBar.automaticallyImplyLeading = false;
    appBar.leading = m_narrowClose;
    appBar.titleWidget = m_titleArea;
    appBar.actions = {m_narrowBack, m_narrowIndicatorSlot, m_narrowMore};
    appBar.bottom = m_narrowLoadBar;
    m_appBar = new RoutePageAppBar(QString(), std::move(appBar), this);
    m_appBar->setObjectName(QStringLiteral("publishPreviewAppBar"));
    column->addWidget(m_appBar);

    // createView() is called with the view by the host and uses m_popupMenuDismiss, so the
    // coordinator has to exist before the host is made. The profile comes from a function too, and
    // the page made later takes it over from the view.
    m_host = new DeferredWebViewHost([this](QWebEngineView* view) { createView(view); }, this,
                                     [] { return QuodoWebViewEnvironment::sitePreviewProfile(); });
    column->addWidget(stackWebViewWithPopupMenuShield(m_popupMenuDismiss, m_host), 1);

    // These calls touch widgets of both headers and so come after all of them are built. The
    // indicator first goes into the slot for the current m_wideForm, and updateForm() then moves
    // it if the window's width asks for the other form.
    setDeployIndicator(deployIndicator);
    retranslateUi();
    updateForm();
    refresh();
}

PublishPreviewWebChrome::~PublishPreviewWebChrome() {
    if (m_menu)
        m_menu->deleteLater();
}

QWebEngineView* PublishPreviewWebChrome::view() const {
    return m_host->view();
}

// This and the next two accessors return the button of the header now in use, so a pointer kept by
// a caller may refer to a hidden button after a resize.
QToolButton* PublishPreviewWebChrome::backButton() const {
    return m_wideForm ? m_back : m_narrowBack;
}

QToolButton* PublishPreviewWebChrome::closeButton() const {
    return m_wideForm ? m_close : m_narrowClose;
}

QToolButton* PublishPreviewWebChrome::moreButton() const {
    return m_wideForm ? m_more : m_narrowMore;
}

// Covers the tooltips of both headers. The menu's labels need no update here, as they are
// translated anew each time the menu is built.
void PublishPreviewWebChrome::retranslateUi() {
    for (QToolButton* close : {m_close, m_narrowClose})
        close->setToolTip(QCoreApplication::translate("PublishPreviewWebChrome", "Close"));
    for (QToolButton* back : {m_back, m_narrowBack})
        back->setToolTip(QCoreApplication::translate("PublishPreviewWebChrome", "Back"));
    m_forward->setToolTip(QCoreApplication::translate("PublishPreviewWebChrome", "Forward"));
    for (QToolButton* more : {m_more, m_narrowMore})
        more->setToolTip(QCoreApplication::translate("PublishPreviewWebChrome", "More Actions"));
    m_address->setToolTip(QCoreApplication::translate("PublishPreviewWebChrome", "Open in system browser"));
}

void PublishPreviewWebChrome::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void PublishPreviewWebChrome::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateForm();
}

// Runs on resizes of this widget but measures its window, so a narrow panel inside a wide window
// keeps the wide toolbar. Without a parent, window() is this widget itself.
void PublishPreviewWebChrome::updateForm() {
    const QWidget* top = window();
    const bool wide = !top || top->width() >= kWideMinWidth;
    // The second test catches a toolbar whose hidden flag disagrees with the wanted form even
    // though m_wideForm already matches. It uses isHidden() because isVisible() would also be
    // false whenever a parent is not shown.
    const bool changed = wide != m_wideForm || m_toolbar->isHidden() == wide;
    m_wideForm = wide;
    m_toolbar->setVisible(wide);
    m_wideLoadBar->setVisible(wide);
    m_appBar->setVisible(!wide);
    if (changed && m_deployIndicator) {
        QWidget* slot = wide ? m_wideIndicatorSlot : m_narrowIndicatorSlot;
        // Changing the parent hides a widget, hence the explicit show() after it joins the new
        // slot's layout.
        m_deployIndicator->setParent(slot);
        slot->layout()->addWidget(m_deployIndicator);
        m_deployIndicator->show();
    }
}

// Takes over the indicator: a different one passed later, or null, schedules the old one for
// deletion, so callers must not reuse it. Passing the same pointer again changes nothing. Null
// also hides both slots, so they take no space in the headers.
void PublishPreviewWebChrome::setDeployIndicator(QWidget* indicator) {
    if (m_deployIndicator == indicator)
        return;
    if (m_deployIndicator)
        m_deployIndicator->deleteLater();
    m_deployIndicator = indicator;
    m_wideIndicatorSlot->setVisible(indicator != nullptr);
    m_narrowIndicatorSlot->setVisible(indicator != nullptr);
    if (indicator) {
        QWidget* slot = m_wideForm ? m_wideIndicatorSlot : m_narrowIndicatorSlot;
        indicator->setParent(slot);
        slot->layout()->addWidget(indicator);
        indicator->show();
    }
}

// Replaces the view's page with one that refuses new windows, keeping the profile the view was
// created with. The signals are connected before load(), so the first load already drives the bar
// and the address.
void PublishPreviewWebChrome::createView(QWebEngineView* view) {
    auto* page = new SitePreviewPage(view->page()->profile(), view);
    view->setPage(page);
    connect(page, &QWebEnginePage::loadStarted, this, [this, page] {
        applyUriFromWebView(page->url());
        markPageLoading();
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) { applyLoadProgress(percent); });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        applyUriFromWebView(url);
        requestNavigationStateSync();
    });
    // Deals with failures alone; ordinary ends come through loadFinished. The failed URL is passed
    // on so the header shows the address that could not be loaded.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            appLog().error(QStringLiteral("Publish preview WebView error: ") + info.errorString());
            finishPageLoad(info.url());
        }
    });
    // The success flag is ignored because the bar must end, and the title and history must be read
    // again, after a failure as well.
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool) { handleLoadStop(page->url()); });
    m_controller = new WebEngineViewController(page, this);
    m_popupMenuDismiss->bindWebViewController(m_controller);
    syncNavigationState();
    page->load(QUrl(m_currentUrl));
}

// Empty and unchanged addresses are dropped, so the several signals that report the same URL
// during one load cause a single refresh.
void PublishPreviewWebChrome::applyUriFromWebView(const QUrl& url) {
    if (url.isEmpty())
        return;
    const QString text = url.toString();
    if (text.isEmpty() || text == m_currentUrl)
        return;
    m_currentUrl = text;
    refresh();
}

// Does nothing during a history step, so moving back or forward does not flash the bar. Otherwise
// it stops a pending hide from the previous load, which would set the new progress to 0, and
// restarts the watchdog. The starting 0.05 makes the bar visible before the engine reports
// progress.
void PublishPreviewWebChrome::markPageLoading() {
    if (m_historyNavigationActive)
        return;
    m_isPageLoading = true;
    m_loadingBarHideTimer->stop();
    m_pageLoadWatchdog->start();
    setProgress(0.05);
}

// A report of 40 sets the bar to 0.4; 100 sets it to 1 and ends the load. Reports arriving after
// the end are ignored, because finishPageLoad() has cleared m_isPageLoading, so they cannot bring
// the bar back.
void PublishPreviewWebChrome::applyLoadProgress(int percent) {
    if (m_historyNavigationActive || !m_isPageLoading)
        return;
    setProgress(std::clamp(percent / 100.0, 0.0, 1.0));
    if (percent >= 100)
        finishPageLoad(std::nullopt);
}

// Pass nullopt when there is no address to take over, as the watchdog and the progress handler do.
// An address is applied even during a history step, but the bar is then cleared at once instead of
// being filled.
void PublishPreviewWebChrome::finishPageLoad(const std::optional<QUrl>& url) {
    if (url)
        applyUriFromWebView(*url);
    if (m_historyNavigationActive) {
        clearLoadingProgress();
        return;
    }
    m_isPageLoading = false;
    m_pageLoadWatchdog->stop();
    // Fills the bar and leaves it for a moment before the timer sets it to 0. With progress
    // already at 0 there is nothing to complete, so a second finish after the bar was hidden does
    // not show it again.
    if (m_loadProgress > 0) {
        setProgress(1);
        m_loadingBarHideTimer->start();
    }
}

void PublishPreviewWebChrome::clearLoadingProgress() {
    m_loadingBarHideTimer->stop();
    m_pageLoadWatchdog->stop();
    m_isPageLoading = false;
    setProgress(0);
}

// Decides the title before the final refresh(), so address and title reach the headers together.
// Removing the scheme from a URL leaves a leading "//", which mid(2) cuts off: a title of "host/a"
// is thus recognised as the address and dropped, as is a title that spells out the full URL.
void PublishPreviewWebChrome::handleLoadStop(const QUrl& url) {
    const QWebEngineView* webView = view();
    const QString title = webView ? webView->page()->title().trimmed() : QString();
    // The engine names an untitled page by its address; that is no title.
    if (title.isEmpty() || QUrl(title) == url || title == url.toString(QUrl::RemoveScheme).mid(2))
        m_pageTitle.reset();
    else
        m_pageTitle = title;
    finishPageLoad(url);
    requestNavigationStateSync();
    refresh();
}

// Starting a running timer restarts it, so a burst of calls ends in one sync after the last of
// them.
void PublishPreviewWebChrome::requestNavigationStateSync() {
    if (!view())
        return;
    m_navigationSyncTimer->start();
}

void PublishPreviewWebChrome::syncNavigationState() {
    const QWebEngineView* webView = view();
    if (!webView)
        return;
    // Counts each sync that found a view, including those that change nothing.
    ++m_navigationSyncSerial;
    const bool back = webView->history()->canGoBack();
    const bool forward = webView->history()->canGoForward();
    if (back == m_canGoBack && forward == m_canGoForward)
        return;
    m_canGoBack = back;
    m_canGoForward = forward;
    refresh();
}

// A second step within the period starts the period afresh, so quick repeated clicks stay covered
// until the last one settles. Any load in progress loses its bar and watchdog here.
void PublishPreviewWebChrome::beginHistoryNavigation() {
    m_historyNavigationActive = true;
    m_historyNavigationTimer->stop();
    clearLoadingProgress();
    m_historyNavigationTimer->start();
}

void PublishPreviewWebChrome::navigateHistory(bool back) {
    QWebEngineView* webView = view();
    if (!webView)
        return;
    // Asks the live history instead of the cached flags, which can lag behind until the next sync.
    const bool can = back ? webView->history()->canGoBack() : webView->history()->canGoForward();
    if (!can)
        return;
    // Must come before the step itself, so that a loadStarted signal from it already finds the
    // flag set and leaves the bar alone.
    beginHistoryNavigation();
    if (back)
        webView->back();
    else
        webView->forward();
    requestNavigationStateSync();
}

// The signal is emitted even when no view exists yet, so listeners learn of the request although
// nothing is reloaded. During a history step the page does reload, but markPageLoading() shows no
// bar for it.
void PublishPreviewWebChrome::reloadCurrentPage() {
    QWebEngineView* webView = view();
    Q_EMIT reloadRequested();
    if (!webView)
        return;
    markPageLoading();
    webView->reload();
}

// Goes to the address given at construction, not to the page being viewed. The header is updated
// at once instead of waiting for the engine's URL signal.
void PublishPreviewWebChrome::loadSiteRoot() {
    QWebEngineView* webView = view();
    const QString root = m_siteRootUrl.trimmed();
    if (!webView || root.isEmpty())
        return;
    markPageLoading();
    webView->load(QUrl(root));
    m_currentUrl = root;
    refresh();
}

// Compares for difference, not for growth, so any new value counts. Both values are stored first,
// and a tab return wins over a save: going from (1, 4) to (2, 5) gives one immediate reload, and a
// following (2, 6) gives one delayed reload.
void PublishPreviewWebChrome::setReloadNonces(int tabReturnReloadNonce, int editorSaveReloadNonce) {
    const bool tabChanged = tabReturnReloadNonce != m_tabReturnReloadNonce;
    const bool saveChanged = editorSaveReloadNonce != m_editorSaveReloadNonce;
    m_tabReturnReloadNonce = tabReturnReloadNonce;
    m_editorSaveReloadNonce = editorSaveReloadNonce;
    if (tabChanged) {
        reloadCurrentPage();
    } else if (saveChanged) {
        // Not a debounce: two saves 300 ms apart give two reloads.
        QPointer<PublishPreviewWebChrome> self(this);
        QTimer::singleShot(kEditorSaveReloadMs, this, [self] {
            if (self)
                self->reloadCurrentPage();
        });
    }
}

bool PublishPreviewWebChrome::isSystemBrowserUrl(const QUrl& url) {
    // The leading :: selects the free function; without it this method would call itself.
    return ::isSystemBrowserUrl(url);
}

// Addresses rejected by the check are dropped silently. A refusal by the opener is logged, and
// also shown to the user if a toast host exists.
void PublishPreviewWebChrome::openCurrentUrlInSystemBrowser() {
    const QUrl url(m_currentUrl);
    if (!isSystemBrowserUrl(url))
        return;
    if (m_opener(url))
        return;
    appLog().error(QStringLiteral("Publish preview: cannot open in the system browser ") +
                   m_currentUrl);
    if (ToastHost* host = ToastHost::current()) {
        SnackBarOptions options;
        options.text = QCoreApplication::translate("PublishPreviewWebChrome", "Failed to open in system browser");
        options.background = AppTheme::current().colors.inverseSurface;
        options.foreground = AppTheme::current().colors.surface;
        host->showSnackBar(options);
    }
}

// Every change of the bar passes through here, which keeps the value between 0 and 1 and both bars
// equal.
void PublishPreviewWebChrome::setProgress(double progress) {
    m_loadProgress = std::clamp(progress, 0.0, 1.0);
    m_wideLoadBar->setProgress(m_loadProgress);
    m_narrowLoadBar->setProgress(m_loadProgress);
    Q_EMIT stateChanged();
}

void PublishPreviewWebChrome::refresh() {
    // The cast relies on m_address being the AddressLink made in the constructor; another kind of
    // label there would make it invalid.
    static_cast<AddressLink*>(m_address)->setAddress(m_currentUrl);
    m_titleArea->setPage(m_pageTitle, m_currentUrl);
    m_back->setEnabled(m_canGoBack);
    m_narrowBack->setEnabled(m_canGoBack);
    m_forward->setEnabled(m_canGoForward);
    Q_EMIT stateChanged();
}

// Built anew for each opening, so labels, the enabled state and the choice of entries match the
// current language, history and form.
QMenu* PublishPreviewWebChrome::buildMoreMenu() {
    const AppTheme& theme = AppTheme::current();
    const ThemeColor onSurface = &AppColorScheme::onSurface;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("publishPreviewMoreMenu"));
    applyAppPopupMenuStyle(menu);
    QPointer<PublishPreviewWebChrome> self(this);
    // Wraps a method for the icon row: it reports the menu as closed before running the action,
    // and does nothing if this widget has been destroyed.
    const auto closeThen = [self](void (PublishPreviewWebChrome::*action)()) {
        return [self, action] {
            if (!self)
                return;
            self->m_popupMenuDismiss->onPopupMenuClosed();
            (self->*action)();
        };
    };
    QList<WebViewMoreMenuIconAction> icons{
        {publishIcon(PublishIcon::home, onSurface), QCoreApplication::translate("PublishPreviewWebChrome", "Home"),
         closeThen(&PublishPreviewWebChrome::loadSiteRoot), true},
        {publishIcon(PublishIcon::refresh, onSurface), QCoreApplication::translate("PublishPreviewWebChrome", "Reload"),
         closeThen(&PublishPreviewWebChrome::reloadCurrentPage), true}};
    // The wide toolbar has its own forward button, so this entry is added for the narrow form
    // alone. Its enabled state is fixed when the menu is built, but navigateHistory() checks the
    // history again on click.
    if (!m_wideForm) {
        icons.append({publishIcon(PublishIcon::arrowForward, onSurface), QCoreApplication::translate("PublishPreviewWebChrome", "Forward"),
                      [self] {
                          if (!self)
                              return;
                          self->m_popupMenuDismiss->onPopupMenuClosed();
                          self->navigateHistory(false);
                      },
                      m_canGoForward});
    }
    auto* row = new WebViewMoreMenuIconRow(menu, icons);
    row->setObjectName(QStringLiteral("publishPreviewMenuIcons"));
    menu->addAction(WebViewMoreMenuIconRowMenuEntry::forContext(row, menu));
    menu->addSeparator();
    const struct {
        MenuItem item;
        PublishIcon icon;
        QString label;
    } items[] = {
        {MenuItem::warmRestart, PublishIcon::restart, QCoreApplication::translate("PublishPreviewWebChrome", "Restart preview")},
        {MenuItem::coldRestart, PublishIcon::deleteSweep, QCoreApplication::translate("PublishPreviewWebChrome", "Reset & restart")},
        {MenuItem::edit, PublishIcon::edit, QCoreApplication::translate("PublishPreviewWebChrome", "Edit")},
        {MenuItem::exportSite, PublishIcon::download, QCoreApplication::translate("PublishPreviewWebChrome", "Export")},
        {MenuItem::deploy, PublishIcon::cloudUpload, QCoreApplication::translate("PublishPreviewWebChrome", "Deploy…")},
        {MenuItem::logs, PublishIcon::description, QCoreApplication::translate("PublishPreviewWebChrome", "Logs")},
    };
    for (const auto& entry : items)
        menu->addAction(buildIconTextMenuItem(menu, publishIcon(entry.icon, onSurface), entry.label, int(entry.item)));
    connect(menu, &QMenu::triggered, this, [self](QAction* action) {
        // Actions without data must be skipped: an invalid QVariant converts to 0, which would be
        // taken for warmRestart.
        if (!self || !action->data().isValid())
            return;
        self->m_popupMenuDismiss->onPopupMenuClosed();
        const PublishPreviewChromeActions& actions = self->m_actions;
        // The callback is copied before it runs, so the function being executed stays alive even
        // if it leads to this widget and its m_actions being destroyed. An unset callback leaves
        // the entry without effect.
        std::function<void()> run;
        switch (MenuItem(action->data().toInt())) {
        case MenuItem::warmRestart: run = actions.onWarmRestart; break;
        case MenuItem::coldRestart: run = actions.onColdRestart; break;
        case MenuItem::edit: run = actions.onEditSite; break;
        case MenuItem::exportSite: run = actions.onExport; break;
        case MenuItem::deploy: run = actions.onDeploy; break;
        case MenuItem::logs: run = actions.onOpenLogs; break;
        }
        if (run)
            run();
    });
    return menu;
}

// The previous menu is discarded with deleteLater() because it may still be handling an event. The
// coordinator is told of the opening before the menu appears, and aboutToHide reports the close
// however the menu is dismissed. Choosing an entry can therefore report the close twice.
void PublishPreviewWebChrome::openMoreMenu() {
    if (m_menu)
        m_menu->deleteLater();
    m_menu = buildMoreMenu();
    m_popupMenuDismiss->onPopupMenuOpened();
    QPointer<PublishPreviewWebChrome> self(this);
    connect(m_menu, &QMenu::aboutToHide, this, [self] {
        if (self)
            self->m_popupMenuDismiss->onPopupMenuClosed();
    });
    // Picked at opening time, so the menu hangs from the button of the header currently shown.
    QToolButton* anchor = moreButton();
    popupMenuAt(m_menu, anchor);
}
