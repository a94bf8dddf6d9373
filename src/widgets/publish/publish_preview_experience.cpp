/*
 * Shows a site preview as one of four stacked pages (loading, error, empty, ready), chosen again
 * from the publish site list state whenever the listener reports a change. render() picks the
 * phase, fills the page and switches the stack; for the ready phase renderReady() builds the
 * preview chrome, or keeps the present one while its identity key holds. Buttons don't switch
 * pages themselves: they start notifier coroutines through fireAndForget, and the state changes
 * that follow come back through the listener. Three thin wrappers embed the same surface with
 * their own presentation, empty-state and close behaviour, and the route wrapper also starts the
 * session for its site when first shown.
 */
#include "widgets/publish/publish_preview_experience.h"

#include "widgets/common/literal_ampersands.h"

#include "analytics/analytics_service.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "providers/router_provider.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/publish/publish_icons.h"
#include "widgets/publish/publish_log_viewer.h"
#include "widgets/publish/publish_site_delivery.h"
#include "widgets/publish/publish_site_form.h"
#include "widgets/publish/publish_web_engine.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A body that fills its space with the surface colour and centres its content.
QWidget* centredBody(QWidget* parent, const QList<QWidget*>& children) {
    auto* body = new QWidget(parent);
    body->setAutoFillBackground(true);
    setThemeColor(body, QPalette::Window, &AppColorScheme::surface);
    auto* column = new QVBoxLayout(body);
    // Equal stretches above and below keep the children vertically centred. Adding a child to this
    // layout also reparents it to the body, so callers may create it under another widget first.
    column->addStretch(1);
    for (QWidget* child : children)
        column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return body;
}

} // namespace

// The order of the checks is the rule. Loading hides an older error or URL, and an error counts
// only without an active session: with a session, an error and a URL, the result is ready. An
// empty URL is treated like none, so it falls through to the last line, where a surface without an
// empty state shows loading instead.
PublishPreviewExperience::Phase
PublishPreviewExperience::resolvePhase(const PublishSiteListState& state, bool showsEmptyState) {
    if (state.isPreviewLoading)
        return Phase::loading;
    if (state.previewError && !state.hasActiveSession())
        return Phase::error;
    if (state.previewUrl && !state.previewUrl->isEmpty())
        return Phase::ready;
    return showsEmptyState ? Phase::empty : Phase::loading;
}

PublishPreviewExperience::PublishPreviewExperience(ProviderContainer& container,
                                                   PublishPreviewPresentation presentation,
                                                   bool showsEmptyState,
                                                   std::function<void()> onCloseExtra,
                                                   QWidget* parent)
    : QWidget(parent), m_container(container), m_presentation(presentation),
      m_showsEmptyState(showsEmptyState), m_onCloseExtra(std::move(onCloseExtra)) {
    setObjectName(QStringLiteral("PublishPreviewExperience"));
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const ThemeColor onSurface = &AppColorScheme::onSurface;
    // The desktop panel gets no app bar, so m_appBar, m_appBarClose and m_appBarReset must be
    // tested before use elsewhere. It gets a reset button in the corner of the error page instead.
    if (presentation != PublishPreviewPresentation::desktopPanel) {
        m_appBarClose = new QToolButton(this);
        m_appBarClose->setObjectName(QStringLiteral("publishPreviewTransientClose"));
        m_appBarClose->setAutoRaise(true);
        m_appBarClose->setIcon(appIcon(AppIconKind::close, 20, onSurface));
        connect(m_appBarClose, &QToolButton::clicked, this, [this] { close(); });
        m_appBarReset = new QToolButton(this);
        m_appBarReset->setObjectName(QStringLiteral("publishPreviewTransientReset"));
        m_appBarReset->setAutoRaise(true);
        m_appBarReset->setIcon(publishIcon(PublishIcon::deleteSweep, onSurface));
        connect(m_appBarReset, &QToolButton::clicked, this, [this] {
            fireAndForget(m_container.read(publishSiteListProvider).coldRestartPreview(),
                          QStringLiteral("[PublishPreview] reset and restart"));
        });
        m_appBar = buildPrimaryMobileAppBar({m_appBarReset}, m_appBarClose, QString());
        m_appBar->setParent(this);
        m_appBar->setObjectName(QStringLiteral("publishPreviewTransientAppBar"));
        column->addWidget(m_appBar);
    }

    // render() selects pages by number, so the order of the addWidget calls below is fixed: 0
    // loading, 1 error, 2 empty, 3 ready. A page inserted between them shifts the later numbers.
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    auto* ring = new ProgressRing(32, 3, this);
    m_loadingText = new QLabel(this);
    m_loadingText->setObjectName(QStringLiteral("publishPreviewLoadingText"));
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingBody = centredBody(m_stack, {ring, m_loadingText});
    m_stack->addWidget(m_loadingBody);

    auto* errorIcon = new QLabel(this);
    errorIcon->setPixmap(publishIconPixmap(PublishIcon::error, 48, theme.colors.error,
                                           devicePixelRatioF()));
    m_errorTitle = new QLabel(this);
    m_errorTitle->setObjectName(QStringLiteral("publishPreviewErrorTitle"));
    m_errorTitle->setFont(theme.font(TextRole::TitleMedium));
    m_errorText = new QLabel(this);
    m_errorText->setObjectName(QStringLiteral("publishPreviewErrorText"));
    m_errorText->setWordWrap(true);
    // The message comes from state and may contain characters such as < or &. Plain text shows
    // them as they are, where QLabel's automatic detection could take them for markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setMaximumWidth(520);
    m_resetButton = new QPushButton(this);
    m_resetButton->setObjectName(QStringLiteral("publishPreviewResetButton"));
    setAppButtonKind(m_resetButton, AppButtonKind::Filled);
    m_resetButton->setIcon(publishIcon(PublishIcon::deleteSweep, &AppColorScheme::onPrimary));
    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        fireAndForget(m_container.read(publishSiteListProvider).coldRestartPreview(),
                      QStringLiteral("[PublishPreview] reset and restart"));
    });
    m_errorBody = centredBody(m_stack, {errorIcon, m_errorTitle, m_errorText, m_resetButton});
    if (presentation == PublishPreviewPresentation::desktopPanel) {
        // This button is a child of the error page but not in its layout, so it floats over the
        // content and is placed by hand in resizeEvent() and render().
        m_cornerReset = new QToolButton(m_errorBody);
        m_cornerReset->setObjectName(QStringLiteral("publishPreviewCornerReset"));
        m_cornerReset->setAutoRaise(true);
        m_cornerReset->setIcon(publishIcon(PublishIcon::deleteSweep, onSurface));
        // Forwarding to the main button's click keeps one reset handler for both, and a disabled
        // main button would block this one too.
        connect(m_cornerReset, &QToolButton::clicked, m_resetButton, &QPushButton::click);
    }
    m_stack->addWidget(m_errorBody);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("publishPreviewEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    setThemeColor(m_empty, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    m_stack->addWidget(centredBody(m_stack, {m_empty}));

    // The ready page starts as an empty host; renderReady() puts the chrome in when there is a URL
    // to show.
    m_readyHost = new QWidget(m_stack);
    auto* readyLayout = new QVBoxLayout(m_readyHost);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_readyHost);

    // Registered after all pages exist, because render() touches the widgets of every phase. The
    // explicit render() at the end shows the state that was already there at construction.
    container.listen(publishSiteListProvider, this,
                     [this](const PublishSiteListState&, const PublishSiteListState& next) {
                         render(next);
                     });
    retranslateUi();
    render(container.read(publishSiteListProvider).state());
}

PublishPreviewChrome* PublishPreviewExperience::chrome() const {
    return m_chrome;
}

// Sets every fixed text again, so it serves both the constructor and a language change. The
// loading text depends on the kind of start, so it is derived from the current state; the error
// message is state data and is left alone.
void PublishPreviewExperience::retranslateUi() {
    m_errorTitle->setText(QCoreApplication::translate("PublishPreviewExperience", "Preview failed"));
    m_resetButton->setText(literalAmpersands(
        QCoreApplication::translate("PublishPreviewExperience", "Reset & restart")));
    if (m_cornerReset)
        m_cornerReset->setToolTip(QCoreApplication::translate("PublishPreviewExperience", "Reset & restart"));
    if (m_appBarClose)
        m_appBarClose->setToolTip(QCoreApplication::translate("PublishPreviewExperience", "Close"));
    if (m_appBarReset)
        m_appBarReset->setToolTip(QCoreApplication::translate("PublishPreviewExperience", "Reset & restart"));
    m_empty->setText(QCoreApplication::translate("PublishPreviewExperience", "Select a site to preview."));
    m_loadingText->setText(loadingMessage(m_container.read(publishSiteListProvider).state()));
}

void PublishPreviewExperience::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void PublishPreviewExperience::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the button 8 pixels from the top and right edges of the error page: with a page 600
    // wide and a button 28 wide, x is 600 - 28 - 8 = 564.
    if (m_cornerReset)
        m_cornerReset->move(m_errorBody->width() - m_cornerReset->sizeHint().width() - 8, 8);
}

QString PublishPreviewExperience::loadingMessage(const PublishSiteListState& state) const {
    // A loading state without a kind reads as a normal start. The switch has no default, so the
    // empty return after it covers values outside the listed kinds.
    switch (state.previewLoadingKind.value_or(PublishPreviewLoadingKind::starting)) {
    case PublishPreviewLoadingKind::starting:
        return QCoreApplication::translate("PublishPreviewExperience", "Starting preview…");
    case PublishPreviewLoadingKind::warmRestart:
        return QCoreApplication::translate("PublishPreviewExperience", "Restarting preview…");
    case PublishPreviewLoadingKind::coldRestart:
        return QCoreApplication::translate("PublishPreviewExperience", "Resetting site cache and restarting…");
    }
    return {};
}

void PublishPreviewExperience::render(const PublishSiteListState& state) {
    m_phase = resolvePhase(state, m_showsEmptyState);
    // Only the narrow surfaces have an app bar, and it is gone once the page is ready.
    if (m_appBar) {
        m_appBar->setVisible(m_phase != Phase::ready);
        // During loading or on the empty page the bar stays with its close button alone; reset is
        // offered there just for a failed preview.
        m_appBarReset->setVisible(m_phase == Phase::error);
    }
    switch (m_phase) {
    case Phase::loading:
        m_loadingText->setText(loadingMessage(state));
        m_stack->setCurrentIndex(0);
        break;
    case Phase::error:
        m_errorText->setText(state.previewError.value_or(QString()));
        m_stack->setCurrentIndex(1);
        if (m_cornerReset) {
            // raise() keeps the button above the centred content, and the position is worked out
            // again on entering the page, not just when the surface is resized.
            m_cornerReset->raise();
            m_cornerReset->move(m_errorBody->width() - m_cornerReset->sizeHint().width() - 8, 8);
        }
        break;
    case Phase::empty:
        m_stack->setCurrentIndex(2);
        break;
    case Phase::ready:
        // The chrome is put in place before the page is switched to, so the ready page isn't shown
        // empty.
        renderReady(state);
        m_stack->setCurrentIndex(3);
        break;
    }
    // Leaving the ready phase drops the chrome, so a restart that passes through loading gets a
    // new one even if site and generation are unchanged. deleteLater() matters because the state
    // change may have been set off by one of the chrome's own actions, whose handler must still be
    // able to return.
    if (m_phase != Phase::ready && m_chrome) {
        m_chrome->deleteLater();
        m_chrome = nullptr;
        m_chromeKey.clear();
    }
}

void PublishPreviewExperience::renderReady(const PublishSiteListState& state) {
    // The key names what the chrome was built for: site 7 at generation 2 gives
    // "publish-preview-7-2". A changed nonce leaves the key alone and is passed to the existing
    // chrome; generation 3 or another site replaces it. The preview URL isn't part of the key, so
    // a new URL by itself doesn't rebuild the chrome.
    const QString key = QStringLiteral("publish-preview-%1-%2")
                            .arg(state.activeSiteId.value_or(0))
                            .arg(state.webViewGeneration);
    if (m_chrome && key == m_chromeKey) {
        m_chrome->setReloadNonces(state.tabReturnReloadNonce, state.editorSaveReloadNonce);
        return;
    }
    if (m_chrome)
        m_chrome->deleteLater();
    // The actions are stored in the chrome and may run much later. Those that need this widget
    // hold it through a QPointer and test it; the container is held as a plain pointer and must
    // outlive the chrome. The two restart actions need just the container, so they don't test the
    // widget.
    ProviderContainer* container = &m_container;
    QPointer<PublishPreviewExperience> self(this);
    PublishPreviewChromeActions actions;
    actions.onClose = [self] {
        if (self)
            self->close();
    };
    actions.onWarmRestart = [container] {
        fireAndForget(container->read(publishSiteListProvider).warmRestartPreview(),
                      QStringLiteral("[PublishPreview] restart preview"));
    };
    actions.onColdRestart = [container] {
        fireAndForget(container->read(publishSiteListProvider).coldRestartPreview(),
                      QStringLiteral("[PublishPreview] reset and restart"));
    };
    actions.onEditSite = [self, container] {
        // Editing needs the whole site item, not just its id, so nothing happens while the state
        // has no item for the active site. The site is looked up at click time, not when the
        // chrome is built.
        const std::optional<PublishSiteListItem> site =
            container->read(publishSiteListProvider).state().activeSite();
        if (self && site)
            fireAndForget(openPublishSiteEditFlow(self, *container, *site),
                          QStringLiteral("[PublishPreview] edit site"));
    };
    // The active site's id is enough: the site list may not have loaded.
    actions.onExport = [self, container] {
        const std::optional<qint32> siteId = container->read(publishSiteListProvider).state().activeSiteId;
        if (self && siteId)
            openPublishSiteExport(self, *container, *siteId);
    };
    actions.onDeploy = [self, container] {
        const std::optional<qint32> siteId = container->read(publishSiteListProvider).state().activeSiteId;
        if (self && siteId)
            openPublishSiteDeploy(self, *container, *siteId);
    };
    actions.onOpenLogs = [self, container] {
        if (self)
            fireAndForget(PublishLogViewer::showPreviewSession(self, *container),
                          QStringLiteral("[PublishPreview] preview log"));
    };
    QWidget* deployIndicator =
        createPublishDeployIndicator(m_container, state.activeSiteId.value_or(0), nullptr);
    m_chrome = createPublishPreviewChrome(state.previewUrl.value_or(QString()), std::move(actions),
                                          deployIndicator, state.tabReturnReloadNonce,
                                          state.editorSaveReloadNonce, m_readyHost);
    m_chrome->setProperty("identityKey", key);
    m_readyHost->layout()->addWidget(m_chrome);
    // Stored together with the new chrome; the next render compares against it to decide between
    // updating and rebuilding.
    m_chromeKey = key;
}

// Stops the session first and runs the extra close step after that has finished; if stopping
// throws, the extra step is skipped. The widget may be destroyed during the wait, hence the
// QPointer test after co_await.
void PublishPreviewExperience::close() {
    QPointer<PublishPreviewExperience> self(this);
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine frame, while captures would live in this local lambda object, which is gone
    // once close() returns and the coroutine is still suspended.
    auto run = [](QPointer<PublishPreviewExperience> surface,
                  ProviderContainer* container) -> QCoro::Task<void> {
        auto stop = container->read(publishSiteListProvider).stopPreviewSession();
        co_await std::move(stop);
        if (surface && surface->m_onCloseExtra)
            surface->m_onCloseExtra();
    };
    fireAndForget(run(self, &m_container), QStringLiteral("[PublishPreview] close preview"));
}

PublishPreviewPanel::PublishPreviewPanel(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PublishPreviewPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The panel shows the "select a site" page when there is nothing to preview, and passes no
    // extra close step, so closing just stops the session.
    m_experience = new PublishPreviewExperience(container, PublishPreviewPresentation::desktopPanel,
                                                true, {}, this);
    column->addWidget(m_experience);
}

PublishNarrowPreviewHost::PublishNarrowPreviewHost(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PublishNarrowPreviewHost"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Without an empty state, having no session shows as loading here. Closing stops the session;
    // this host takes no further step itself.
    m_experience = new PublishPreviewExperience(container, PublishPreviewPresentation::narrowInline,
                                                false, {}, this);
    column->addWidget(m_experience);
}

PublishPreviewRouteScreen::PublishPreviewRouteScreen(ProviderContainer& container, qint64 siteId,
                                                     QWidget* parent)
    : QWidget(parent), m_container(container), m_siteId(siteId) {
    setObjectName(QStringLiteral("PublishPreviewRouteScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<PublishPreviewRouteScreen> self(this);
    ProviderContainer* owner = &container;
    // Closing also leaves the route once the session has stopped. By then the screen may be gone
    // or be the bottom of the stack, so both are checked before the pop.
    m_experience = new PublishPreviewExperience(
        container, PublishPreviewPresentation::narrowRoute, false,
        [self, owner] {
            if (!self)
                return;
            Router& router = owner->read(routerProvider);
            if (router.canPop())
                router.pop();
        },
        this);
    column->addWidget(m_experience);
}

void PublishPreviewRouteScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times, for example after being hidden. The flag is set before the
    // timer is queued, so a second show can't count or start the preview again.
    if (m_started)
        return;
    m_started = true;
    QPointer<PublishPreviewRouteScreen> self(this);
    // A zero timer moves the work to the next turn of the event loop, after the show event has
    // been handled, so the state changes it makes don't run inside it. With this screen as
    // context, the timer is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_container.read(analyticsServiceProvider).trackEvent(QStringLiteral("publish_preview_open"));
        self->bootstrapPreviewSession();
    });
}

void PublishPreviewRouteScreen::bootstrapPreviewSession() {
    m_container.read(desktopLayoutProvider).setListTab(DesktopListTab::publish);
    PublishSiteListNotifier& sites = m_container.read(publishSiteListProvider);
    const PublishSiteListState& state = sites.state();
    // The route carries a 64-bit id while the site list uses 32 bits, so ids must fit in qint32 to
    // match a site.
    const auto siteId = qint32(m_siteId);
    // A session already running for this site is kept rather than restarted. An unset activeSiteId
    // compares unequal to any id, and a session for another site goes on to the start below.
    if (state.hasActiveSession() && state.activeSiteId == siteId)
        return;
    // Called before the start coroutine, so the notifier knows of the narrow surface and its site
    // by the time startPreview() runs.
    sites.beginNarrowPreviewSurface(siteId);
    auto run = [](QPointer<PublishSiteListNotifier> notifier, qint32 id) -> QCoro::Task<void> {
        // Standard exceptions from the start end here as a log entry with the site id. As in
        // close(), the lambda has no captures and receives the notifier as a QPointer parameter,
        // tested before use.
        try {
            if (!notifier)
                co_return;
            auto start = notifier->startPreview(id);
            co_await std::move(start);
        } catch (const std::exception& error) {
            appLog().error(
                QStringLiteral("deep-linked publish preview bootstrap failed siteId=%1 ").arg(id),
                error);
        }
    };
    fireAndForget(run(QPointer<PublishSiteListNotifier>(&sites), siteId),
                  QStringLiteral("[PublishPreview] deep link"));
}
