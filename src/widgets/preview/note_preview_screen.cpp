#include "widgets/preview/note_preview_screen.h"

#include "analytics/analytics_service.h"
#include "bridge/markdown.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/router.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/font_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/preview_outline_notifier.h"
#include "providers/preview_scroll_sync_providers.h"
#include "providers/router_provider.h"
#include "services/repositories/markdown_repository.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/desktop_workspace_toolbar.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/web_view/preview_font_css.h"
#include "widgets/common/web_view/web_view_controller.h"
#include "widgets/common/web_view/web_view_pool.h"
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"
#include "widgets/preview/note_preview_live_update.h"
#include "widgets/preview/note_preview_outline.h"
#include "widgets/preview/note_preview_page.h"
#include "widgets/preview/note_preview_scroll_sync.h"
#include "widgets/preview/preview_web_engine.h"
#include "widgets/preview/note_preview_more_actions.h"
#include "widgets/preview/preview_action_icons.h"

#include <QApplication>
#include <QEvent>
#include <QLineF>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace {

// A round button floating over the page, raised by 2 and by 4 while pressed. The widget keeps
// room around the disc for its shadow; only the disc takes clicks.
class GoToTopButton final : public QToolButton {
public:
    static constexpr int kDiameter = 40;
    static constexpr int kShadowRoom = 8;

    explicit GoToTopButton(QWidget* parent) : QToolButton(parent) {
        setFixedSize(kDiameter + 2 * kShadowRoom, kDiameter + 2 * kShadowRoom);
        setIconSize(QSize(24, 24));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    QRectF disc() const { return {double(kShadowRoom), double(kShadowRoom), kDiameter, kDiameter}; }

protected:
    bool hitButton(const QPoint& pos) const override {
        return QLineF(disc().center(), QPointF(pos)).length() <= kDiameter / 2.0;
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QToolButton::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        const AppColorScheme& colors = AppTheme::current().colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);

        // The shadow falls below the disc and spreads further the higher it is raised.
        const double elevation = isDown() ? 4 : 2;
        const double radius = kDiameter / 2.0;
        const double spread = 1.5 * elevation;
        const QPointF centre = disc().center() + QPointF(0, elevation / 2);
        const QColor shadow = colors.shadow.isValid() ? colors.shadow : QColor(Qt::black);
        QRadialGradient gradient(centre, radius + spread);
        gradient.setColorAt(0, withOpacity(shadow, 0.3));
        gradient.setColorAt((radius - 1) / (radius + spread), withOpacity(shadow, 0.3));
        gradient.setColorAt(1, withOpacity(shadow, 0));
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius + spread, radius + spread);

        const QColor fill =
            colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
        const QColor onFill = colors.onPrimaryContainer.isValid() ? colors.onPrimaryContainer
                                                                  : colors.onPrimary;
        painter.setBrush(fill);
        painter.drawEllipse(disc());
        if (isDown() || underMouse()) {
            painter.setBrush(withOpacity(onFill, isDown() ? 0.12 : 0.08));
            painter.drawEllipse(disc());
        }
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colors.primary, 2));
            painter.drawEllipse(disc().adjusted(1, 1, -1, -1));
        }
        const QSize size = iconSize();
        const QRect iconRect(QPoint(int(disc().center().x()) - size.width() / 2,
                                    int(disc().center().y()) - size.height() / 2),
                             size);
        icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

// Renders exactly the text it is given; the core's other fragment call renders whatever the
// editor's highlighter analysed last, which can be newer or older than the captured text.
QCoro::Task<NotePreviewFragment> renderWithCore(QPointer<ProviderContainer> container,
                                                QString markdown) {
    if (!container)
        co_return NotePreviewFragment{false, {}, QStringLiteral("no core library")};
    MarkdownRepository& renderer = container->read(markdownRepositoryProvider);
    if (!renderer.isReady())
        co_return NotePreviewFragment{false, {}, MarkdownRepository::notReadyMessage()};
    QString html = co_await renderer.toHtml(markdown);
    co_return NotePreviewFragment{true, std::move(html), {}};
}

QIcon glyphIcon(QStyle::StandardPixmap pixmap, QWidget* widget) {
    return widget->style()->standardIcon(pixmap, nullptr, widget);
}

} // namespace

NotePreviewScreen::NotePreviewScreen(ProviderContainer& container, NotePreviewArgs args,
                                     QWidget* parent, PageFactory pageFactory)
    : QWidget(parent), m_container(container), m_args(std::move(args)),
      m_outlineProvider(std::make_unique<NotifierProvider<PreviewOutlineNotifier>>()) {
    setObjectName(QStringLiteral("NotePreviewScreen"));
    // A provider at a reused address must not show an earlier screen's headings.
    outline().clear();

    // The web view's page when the core library is up.
    if (!pageFactory)
        pageFactory = &createNotePreviewWebPage;
    m_page = pageFactory(m_container, this, m_args.content, attached());
    if (!m_page)
        m_page = std::make_unique<BlankNotePreviewPage>(this);

    QPointer<ProviderContainer> guard(&m_container);
    NotePreviewLiveUpdate::Inputs live;
    live.page = m_page.get();
    live.render = [guard](QString markdown) { return renderWithCore(guard, std::move(markdown)); };
    live.currentText = [this] { return editorText(); };
    live.afterApply = [this]() -> QCoro::Task<void> { return m_scrollSync->afterRender(); };
    m_liveUpdate = new NotePreviewLiveUpdate(std::move(live), this);

    NotePreviewScrollSync::Inputs sync;
    sync.ref = &m_container;
    sync.page = m_page.get();
    sync.enabled = [this] { return syncEnabled(); };
    sync.editorText = [this] { return editorText(); };
    sync.liveUpdatePending = [this] { return m_liveUpdate->timerRunning(); };
    sync.pageLoaded = [this] { return m_pageLoaded; };
    m_scrollSync = new NotePreviewScrollSync(std::move(sync), this);

    // A click into the page closes an open popup menu.
    m_popupMenuDismiss = new WebViewPopupMenuDismissCoordinator(
        [this] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        },
        this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new ElidedLabel;
    m_title->setObjectName(QStringLiteral("previewTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Each bar owns its buttons; the two bars swap at the wide-window width.
    auto backButton = [this](const QString& name) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        // The application's own arrow, as on every other route page.
        button->setIcon(appIcon(AppIconKind::arrowBack, 24, &AppColorScheme::onSurface));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this] {
            Router& router = m_container.read(routerProvider);
            if (router.canPop())
                router.pop();
        });
        return button;
    };
    auto outlineButton = [this](const QString& name) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setIcon(glyphIcon(QStyle::SP_FileDialogListView, this));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this] {
            if (m_drawer && !m_busy)
                m_drawer->openRight();
        });
        return button;
    };
    NotePreviewMoreActions::Inputs more;
    more.screen = this;
    more.args = [this] {
        NotePreviewArgs current = m_args;
        current.content = editorText();
        return current;
    };
    more.controller = [this] { return pageController(); };
    more.setBusy = [this](bool busy) { setBusy(busy); };
    more.popupMenuDismiss = m_popupMenuDismiss;
    m_moreActions = new NotePreviewMoreActions(m_container, std::move(more), this);

    m_backButton = backButton(QStringLiteral("previewBackButton"));
    m_outlineButton = outlineButton(QStringLiteral("previewOutlineButton"));
    // More actions first, the outline button (shown only with headings) last.
    m_bar = new DesktopWorkspaceToolbar(
        m_title, {m_moreActions->makeMenuButton(QStringLiteral("previewMoreButton")), m_outlineButton},
        m_backButton, this);
    m_bar->setObjectName(QStringLiteral("previewBar"));
    layout->addWidget(m_bar);

    m_narrowBackButton = backButton(QStringLiteral("previewAppBarBackButton"));
    m_narrowOutlineButton = outlineButton(QStringLiteral("previewAppBarOutlineButton"));
    RoutePageAppBarOptions appBar;
    appBar.actions = {m_moreActions->makeMenuButton(QStringLiteral("previewAppBarMoreButton")),
                      m_narrowOutlineButton};
    appBar.automaticallyImplyLeading = false;
    appBar.leading = m_narrowBackButton;
    const AppTheme& theme = AppTheme::current();
    appBar.backgroundColor = theme.colors.surfaceContainerHigh.isValid()
                                 ? theme.colors.surfaceContainerHigh
                                 : theme.colors.surface;
    m_appBar = buildRoutePageAppBar(QString(), std::move(appBar));
    m_appBar->setParent(this);
    m_appBar->setObjectName(QStringLiteral("previewAppBar"));
    m_appBar->hide();
    layout->addWidget(m_appBar);

    m_body = stackWebViewWithPopupMenuShield(m_popupMenuDismiss, m_page->view());
    auto* drawer = new NotePreviewOutline(
        m_container, *m_outlineProvider, [this](int index) { handleOutlineItemTap(index); },
        [this] {
            if (m_drawer)
                m_drawer->closeRight();
        });
    HorizontalEdgeDrawerScaffold::Options options;
    // A drag that starts in the right quarter of the window opens the outline; the drawer
    // itself has the scaffold's usual width.
    options.edgeDragWidth = [](double windowWidth) { return windowWidth / 4; };
    options.animationDurationMs = 250;
    options.animationCurve = QEasingCurve(QEasingCurve::OutCubic);
    options.scrimColor = QColor(0, 0, 0, 138);
    options.onControllerCreated = [this](std::shared_ptr<HorizontalEdgeDrawerController> c) {
        m_drawer = std::move(c);
    };
    m_scaffold = new HorizontalEdgeDrawerScaffold(m_body, drawer, std::move(options), this);
    layout->addWidget(m_scaffold, 1);

    m_goToTop = new GoToTopButton(this);
    m_goToTop->setObjectName(QStringLiteral("previewGoToTopButton"));
    m_goToTop->setIcon(
        previewActionIcon(PreviewActionIcon::verticalAlignTop, &AppColorScheme::onPrimaryContainer));
    m_goToTop->hide();
    connect(m_goToTop, &QToolButton::clicked, this, [this] { handleGoToTop(); });
    retranslateUi();

    m_page->onControllerCreated = [this](WebViewController* controller) {
        onControllerCreated(controller);
    };
    m_page->onLoadComplete = [this] {
        m_pageLoaded = true;
        if (m_disposed || !attached())
            return;
        m_popupMenuDismiss->bindWebViewController(m_page->controller());
        m_scrollSync->markPending();
        // The note goes in as soon as the page can take it; only edits wait for a typing pause.
        m_liveUpdate->cancel();
        fireAndForget(m_liveUpdate->push(editorText()), QStringLiteral("[PREVIEW] first content"));
    };
    m_page->onLoadingChanged = [this](bool loading) { setLoading(loading); };
    m_page->onScrollThreshold = [this](bool beyond) { setShowGoToTop(beyond); };
    m_page->onError = [this](const QString& message) { showErrorToast(message); };

    m_container.listen(*m_outlineProvider, this,
                       [this](const auto&, const auto&) { refreshBar(); });
    m_container.listen(fontProvider, this,
                       [this](const std::optional<QString>&, const std::optional<QString>& next) {
                           if (m_disposed)
                               return;
                           applyPreviewFontCssToWebView(pageController(), next);
                       });
    m_displayContent = m_args.content;
    if (attached()) {
        listenToEditor();
        m_scrollSync->listenToEditor();
    }
    refreshBar();

    QPointer<NotePreviewScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_container.read(analyticsServiceProvider)
                .trackEvent(QStringLiteral("preview_open"));
    });
    if (m_page->controller())
        onControllerCreated(m_page->controller());
}

NotePreviewScreen::~NotePreviewScreen() {
    m_disposed = true;
    m_liveUpdate->cancel();
    m_scrollSync->dispose();
    if (floating() && m_floatingStarted)
        setFloatingActiveLater(false);
}

PreviewOutlineNotifier& NotePreviewScreen::outline() const {
    return m_container.read(*m_outlineProvider);
}

QString NotePreviewScreen::editorText() const {
    if (!attached())
        return m_displayContent;
    return m_container.read(noteEditorProvider).state().content;
}

bool NotePreviewScreen::syncEnabled() const {
    if (m_disposed || !attached())
        return false;
    if (floating())
        return true;
    return PreviewScrollSync::isEditorAttachedPreviewScrollSyncEnabled(m_container,
                                                                       window()->width());
}

void NotePreviewScreen::setArgs(NotePreviewArgs args) {
    if (args == m_args)
        return;
    const bool textChanged = args.content != m_args.content;
    m_args = std::move(args);
    if (!textChanged)
        return;
    if (!attached()) {
        QPointer<NotePreviewScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->outline().clear();
        });
    }
    if (m_args.content != m_displayContent) {
        m_displayContent = m_args.content;
        // An attached preview follows the editor instead.
        if (!attached())
            updateWebViewContent(m_displayContent);
    }
}

void NotePreviewScreen::onControllerCreated(WebViewController* controller) {
    if (m_disposed || !controller)
        return;
    m_popupMenuDismiss->bindWebViewController(controller);
    registerOutlineChannels(controller);
    if (attached() && floating())
        startFloating();
}

void NotePreviewScreen::registerOutlineChannels(WebViewController* controller) {
    QPointer<NotePreviewScreen> self(this);
    auto guarded = [self](const char* name, auto handle) {
        return [self, name, handle](const QVariantList& args) {
            if (!self || self->m_disposed)
                return;
            try {
                handle(*self, args);
            } catch (const std::exception& e) {
                appLog().warning(QStringLiteral("NotePreviewScreen: %1 handler failed: %2")
                                     .arg(QLatin1String(name), QString::fromUtf8(e.what())));
            }
        };
    };
    controller->addJavaScriptHandler(
        QStringLiteral("outlineList"),
        guarded("outlineList", [](NotePreviewScreen& s, const QVariantList& args) {
            s.outline().handleOutlineListCall(args);
        }));
    controller->addJavaScriptHandler(
        QStringLiteral("outlineActiveIndex"),
        guarded("outlineActiveIndex", [](NotePreviewScreen& s, const QVariantList& args) {
            s.outline().handleOutlineActiveIndexCall(args);
        }));
    controller->addJavaScriptHandler(
        QStringLiteral("previewScrollKnot"),
        guarded("previewScrollKnot", [](NotePreviewScreen& s, const QVariantList& args) {
            s.m_scrollSync->handleScrollKnot(args);
        }));
    controller->addJavaScriptHandler(
        QStringLiteral("previewScrollAnchor"),
        guarded("previewScrollAnchor", [](NotePreviewScreen& s, const QVariantList& args) {
            s.m_scrollSync->handleScrollAnchor(args);
        }));
}

void NotePreviewScreen::updateWebViewContent(const QString& text) {
    // Before the view exists the page keeps the text for its first load.
    if (m_disposed)
        return;
    setLoading(true);
    QPointer<NotePreviewScreen> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self && !self->m_disposed) {
            self->m_pageLoaded = false;
            self->m_page->reload(text);
        }
    });
}

void NotePreviewScreen::listenToEditor() {
    m_container.listen(noteEditorProvider, this,
                       [this](const NoteEditorState& previous, const NoteEditorState& next) {
                           if (m_disposed || previous.content == next.content)
                               return;
                           m_displayContent = next.content;
                           // The page is not ready for fragments yet; its load completion
                           // renders the editor's text of that moment.
                           if (m_loading)
                               return;
                           // A closed panel renders nothing; it catches up when shown.
                           if (!isVisible()) {
                               m_staleWhileHidden = true;
                               return;
                           }
                           m_liveUpdate->schedule(next.content);
                       });
    if (!floating())
        m_container.listen(desktopLayoutProvider, this,
                           [this](const DesktopLayoutState& previous,
                                  const DesktopLayoutState& next) {
                               if (m_disposed || previous.isPreviewOpen || !next.isPreviewOpen)
                                   return;
                               m_scrollSync->markPending();
                               schedulePanelOpenedSync();
                           });
}

void NotePreviewScreen::schedulePanelOpenedSync() {
    QPointer<NotePreviewScreen> self(this);
    // The tick changes in a later turn, never while the interface is being built.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_disposed)
            return;
        self->m_container.read(previewPanelOpenedTickProvider).notifyOpened();
        QTimer::singleShot(0, self, [self] {
            if (self && !self->m_disposed)
                fireAndForget(self->m_scrollSync->runPendingEditorScrollSyncToPreview(),
                              QStringLiteral("[PREVIEW] initial scroll sync"));
        });
    });
}

void NotePreviewScreen::startFloating() {
    if (m_floatingStarted)
        return;
    m_floatingStarted = true;
    setFloatingActiveLater(true);
    m_scrollSync->markPending();
    schedulePanelOpenedSync();
}

void NotePreviewScreen::setFloatingActiveLater(bool active) {
    QPointer<ProviderContainer> container(&m_container);
    QTimer::singleShot(0, &m_container, [container, active] {
        if (container && !container->isTearingDown())
            container->read(floatingEditorPreviewActiveProvider).setState(active);
    });
}

void NotePreviewScreen::handleOutlineItemTap(int index) {
    if (!m_page->controller())
        return;
    PreviewScrollSync::markPreviewDroveEditor(m_container);
    try {
        m_page->controller()->evaluateJavaScript(
            QStringLiteral("window.scrollToHeading(%1);").arg(index));
    } catch (const std::exception& e) {
        appLog().warning(QStringLiteral("NotePreviewScreen: scrolling to a heading failed: ") +
                         QString::fromUtf8(e.what()));
        return;
    }
    outline().updateActiveIndex(index);
}

void NotePreviewScreen::handleGoToTop() {
    m_scrollSync->goToTop(attached());
}

void NotePreviewScreen::setLoading(bool loading) {
    m_loading = loading;
}

void NotePreviewScreen::setShowGoToTop(bool show) {
    if (show == m_showGoToTop)
        return;
    m_showGoToTop = show;
    m_goToTop->setVisible(show);
    placeGoToTop();
}

bool NotePreviewScreen::goToTopVisible() const {
    return !m_goToTop->isHidden();
}

bool NotePreviewScreen::outlineButtonVisible() const {
    return !m_outlineButton->isHidden();
}

bool NotePreviewScreen::backButtonVisible() const {
    return !m_backButton->isHidden();
}

void NotePreviewScreen::refreshBar() {
    bool canPop = false;
    if (!attached() && !floating()) {
        try {
            canPop = m_container.read(routerProvider).canPop();
        } catch (const std::exception&) {
            // No route table (a screen shown outside the application's router).
        }
    }
    const bool hasOutline = !outline().state().items.isEmpty();
    for (QToolButton* back : {m_backButton, m_narrowBackButton})
        back->setVisible(canPop);
    for (QToolButton* button : {m_outlineButton, m_narrowOutlineButton}) {
        button->setVisible(hasOutline);
        button->setEnabled(!m_busy);
    }
    const bool wide = isWide();
    m_bar->setVisible(wide);
    m_appBar->setVisible(!wide);
}

bool NotePreviewScreen::isWide() const {
    return window()->width() >= kWideMinWidth;
}

WebViewController* NotePreviewScreen::pageController() const {
    if (WebViewController* own = m_page->controller())
        return own;
    return m_container.read(webViewPoolProvider).controller.data();
}

void NotePreviewScreen::setBusy(bool busy) {
    m_busy = busy;
    refreshBar();
}

void NotePreviewScreen::placeGoToTop() {
    // The disc sits 16 from the edges; the room kept for its shadow reaches past that.
    m_goToTop->move(width() - m_goToTop->width() + GoToTopButton::kShadowRoom - 16,
                    height() - m_goToTop->height() + GoToTopButton::kShadowRoom - 16);
    m_goToTop->raise();
}

void NotePreviewScreen::retranslateUi() {
    const QString title = tr("Preview");
    m_title->setText(title);
    m_appBar->setTitle(title);
    for (QToolButton* back : {m_backButton, m_narrowBackButton})
        back->setToolTip(tr("Back"));
    for (QToolButton* outline : {m_outlineButton, m_narrowOutlineButton})
        outline->setToolTip(tr("Outline"));
    m_goToTop->setToolTip(tr("Back to top"));
}

void NotePreviewScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void NotePreviewScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's width decides which bar shows.
    refreshBar();
    placeGoToTop();
}

void NotePreviewScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshBar();
    if (std::exchange(m_staleWhileHidden, false) && !m_disposed)
        m_liveUpdate->schedule(editorText());
}

void NotePreviewScreen::showErrorToast(const QString& message) {
    if (m_disposed)
        return;
    showToast(message, ToastType::Error, 3000);
}
