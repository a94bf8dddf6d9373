#include "widgets/publish/publish_site_list_view.h"

#include "models/space_id.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/publish/publish_deploy_registry.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/theme_changes.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/app_popup_menu.h"
#include "widgets/common/desktop_workspace_toolbar.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/progress_ring.h"
#include "widgets/publish/deploy_modal.h"
#include "widgets/publish/publish_icons.h"
#include "widgets/publish/publish_site_form.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double kWideMinWidth = 600;
constexpr int kLongPressMs = 500;

} // namespace

QString PublishSiteSpaceMapping::displayLabelForSpaceId(const QString& inboxLabel,
                                                        const QString& spaceId,
                                                        const QList<SpaceItem>& spaces) {
    if (SpaceId::isInbox(spaceId))
        return inboxLabel;
    for (const SpaceItem& space : spaces)
        if (space.id == spaceId)
            return space.name;
    return QStringLiteral("space-") + spaceId.left(8);
}

// ---- tile ----

PublishSiteTile::PublishSiteTile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("publishSiteTile"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(8);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("publishSiteTileTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = theme.font(TextRole::TitleMedium);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    setThemeColor(m_title, QPalette::WindowText, &AppColorScheme::onSurface);
    first->addWidget(m_title, 1);
    // No click of its own: a click on it is the tile's, which opens the preview and its deploy.
    m_badge = new DeployInProgressIndicator(
        QCoreApplication::translate("PublishSiteListView", "Deploy in progress — click to view"),
        {}, this);
    m_badge->setObjectName(QStringLiteral("publishSiteDeployBadge"));
    m_badge->hide();
    first->addWidget(m_badge);
    column->addLayout(first);
    m_subtitle = new ElidedLabel(this);
    m_subtitle->setObjectName(QStringLiteral("publishSiteTileSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->setFont(theme.font(TextRole::BodySmall));
    setThemeColor(m_subtitle, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    column->addWidget(m_subtitle);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        const bool wide = PublishSiteListView::isWide(this);
        if (wide && size().isEmpty())
            return;
        Q_EMIT actionsRequested(
            wide ? std::optional<QPoint>(mapToGlobal(rect().center())) : std::nullopt, false);
    });
}

void PublishSiteTile::setItem(const PublishSiteListItem& item, const QString& spaceLabel) {
    m_item = item;
    m_title->setText(item.title);
    QString subtitle = spaceLabel + QStringLiteral(" · ") + item.theme;
    const QString root = item.contentTagRoot.value_or(QString()).trimmed();
    if (!root.isEmpty())
        subtitle += QStringLiteral(" · ") + root;
    m_subtitle->setText(subtitle);
    m_title->setToolTip(item.title);
}

QString PublishSiteTile::subtitle() const {
    return m_subtitle->text();
}

QString PublishSiteTile::shownTitle() const {
    return m_title->shownText();
}

QString PublishSiteTile::shownSubtitle() const {
    return m_subtitle->shownText();
}

void PublishSiteTile::setHighlighted(bool highlighted) {
    if (highlighted != m_highlighted) {
        m_highlighted = highlighted;
        update();
    }
}

void PublishSiteTile::setActionMenuOpen(bool open) {
    if (open != m_actionMenuOpen) {
        m_actionMenuOpen = open;
        update();
    }
}

void PublishSiteTile::setDeployRunning(bool running) {
    m_badge->setVisible(running);
}

void PublishSiteTile::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    if (m_highlighted) {
        const QColor base = theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer
                                                                    : theme.colors.primary;
        painter.fillRect(rect(), withOpacity(base, 0.30));
    } else if (m_actionMenuOpen) {
        painter.fillRect(rect(), withOpacity(theme.colors.primary, 0.07));
    }
    QColor divider = theme.colors.outlineVariant;
    painter.setPen(QPen(divider, 0.5));
    painter.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
}

void PublishSiteTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_longPressed = false;
        m_longPress->start();
    } else if (event->button() == Qt::RightButton) {
        // Only wide windows have a context menu.
        if (PublishSiteListView::isWide(this))
            Q_EMIT actionsRequested(event->globalPosition().toPoint(), true);
    }
    event->accept();
}

void PublishSiteTile::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && !rect().contains(event->position().toPoint())) {
        m_pressed = false;
        m_longPress->stop();
    }
    QWidget::mouseMoveEvent(event);
}

void PublishSiteTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_longPress->stop();
    const bool tap = m_pressed && !m_longPressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        Q_EMIT tapped();
}

// ---- the actions sheet ----

namespace {

// A row of the actions sheet: icon and label, tinted while pressed.
class SheetActionTile final : public QWidget {
public:
    SheetActionTile(PublishIcon icon, const QString& label, std::optional<QColor> foreground,
                    std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("publishSiteSheetAction"));
        setCursor(Qt::PointingHandCursor);
        const AppTheme& theme = AppTheme::current();
        const double u = DesktopCompactContext::uiUserScale(theme);
        const QColor color = foreground.value_or(theme.colors.onSurface);
        const int gap = int(std::lround(PopupMenuMetrics::scaledIconTextGap(u)));
        const int vertical = int(std::lround(PopupMenuMetrics::scaledSheetActionVerticalPadding(u)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(gap, vertical, gap, vertical);
        row->setSpacing(gap);
        const int iconSize = int(std::lround(DesktopCompactContext::popupMenuIconSize(theme)));
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(publishIconPixmap(icon, iconSize, color, devicePixelRatioF()));
        row->addWidget(iconLabel);
        m_label = new QLabel(label, this);
        m_label->setFont(theme.font(TextRole::BodyLarge));
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, color);
        m_label->setPalette(palette);
        row->addWidget(m_label, 1);
    }

    QString label() const { return m_label->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_pressed)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(AppTheme::current().colors.onSurface, 0.08));
    }
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed = true;
        update();
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool inside = rect().contains(event->position().toPoint());
        m_pressed = false;
        update();
        if (inside && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QLabel* m_label;
    bool m_pressed = false;
};

QWidget* buildActionsSheetPage(const PublishSiteListItem& item) {
    const AppTheme& theme = AppTheme::current();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("publishSiteActionsSheet"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 4, 8, 12);
    auto* title = new ElidedLabel(item.title, page);
    title->setObjectName(QStringLiteral("publishSiteSheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setMaximumLines(2);
    title->setFont(theme.font(TextRole::TitleMedium));
    header->addWidget(title, 1);
    auto* close = new QToolButton(page);
    close->setObjectName(QStringLiteral("publishSiteSheetClose"));
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIconKind::close, 20, &AppColorScheme::onSurface));
    close->setToolTip(QCoreApplication::translate("PublishSiteListView", "Close"));
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    QPointer<QWidget> pageRef(page);
    const auto finish = [pageRef](const QVariant& value) {
        if (!pageRef)
            return;
        if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(pageRef))
            scope->dismiss(value);
    };
    QObject::connect(close, &QToolButton::clicked, page, [finish] { finish(QVariant()); });
    column->addWidget(new SheetActionTile(PublishIcon::edit, QCoreApplication::translate("PublishSiteListView", "Edit"), std::nullopt, [finish] {
        finish(int(PublishSiteListAction::edit));
    }));
    column->addWidget(new SheetActionTile(PublishIcon::deleteOutline, QCoreApplication::translate("PublishSiteListView", "Delete"),
                                          theme.colors.error, [finish] {
                                              finish(int(PublishSiteListAction::remove));
                                          }));
    column->addStretch(1);
    return page;
}

} // namespace

// ---- list ----

bool PublishSiteListView::isWide(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top && top->width() >= kWideMinWidth;
}

PublishSiteListView::PublishSiteListView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("PublishSiteListView"));
    setAutoFillBackground(true);
    const AppTheme& theme = AppTheme::current();
    setThemeColor(this, QPalette::Window, &AppColorScheme::surface);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_headerTitle = new QLabel(this);
    m_headerTitle->setObjectName(QStringLiteral("publishSiteListTitle"));
    const TextStyleSpec titleStyle = DesktopCompactContext::appBarTitleTextStyle(kWideMinWidth, theme);
    QFont titleFont = theme.font(TextRole::TitleMedium);
    titleFont.setPixelSize(int(std::lround(titleStyle.size)));
    titleFont.setWeight(titleStyle.weight);
    m_headerTitle->setFont(titleFont);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("publishSiteAddButton"));
    m_add->setAutoRaise(true);
    m_add->setIcon(appIcon(AppIconKind::add, 20, &AppColorScheme::onSurface));
    connect(m_add, &QToolButton::clicked, this, [this] {
        QPointer<PublishSiteListView> self(this);
        fireAndForget(openPublishSiteCreateFlow(this, m_container),
                      QStringLiteral("[PublishSiteList] new publish site"));
    });
    m_header = new DesktopWorkspaceToolbar(m_headerTitle, {m_add}, nullptr, this);
    m_header->setObjectName(QStringLiteral("publishSiteListHeader"));
    column->addWidget(m_header);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("publishSiteListError"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setContentsMargins(8, 8, 8, 8);
    setThemeColor(m_error, QPalette::WindowText, &AppColorScheme::error);
    m_error->hide();
    column->addWidget(m_error);

    m_body = new QStackedWidget(this);
    auto* progressBox = new QWidget(m_body);
    auto* progressLayout = new QVBoxLayout(progressBox);
    m_progress = new ProgressRing(32, 3, progressBox);
    m_progress->setObjectName(QStringLiteral("publishSiteListProgress"));
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_body->addWidget(progressBox);
    m_empty = new QLabel(m_body);
    m_empty->setObjectName(QStringLiteral("publishSiteListEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // Wrapped lines keep off the panel's edges.
    m_empty->setContentsMargins(16, 0, 16, 0);
    m_empty->setFont(theme.font(TextRole::BodyLarge));
    setThemeColor(m_empty, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    m_body->addWidget(m_empty);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("publishSiteListScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* tileHost = new QWidget;
    tileHost->setAutoFillBackground(false);
    m_tileLayout = new QVBoxLayout(tileHost);
    m_tileLayout->setContentsMargins(0, 0, 0, 0);
    m_tileLayout->setSpacing(0);
    m_tileLayout->addStretch(1);
    m_scroll->setWidget(tileHost);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    m_confirmDelete = [this](const QString& title, const QString& message,
                             std::function<void(bool)> answer) {
        ModalConfirm::Request request;
        request.title = title;
        request.text = message;
        request.confirmLabel = QCoreApplication::translate("PublishSiteListView", "Delete");
        request.cancelLabel = QCoreApplication::translate("PublishSiteListView", "Cancel");
        request.destructive = true;
        request.objectName = QStringLiteral("publishSiteDeleteDialog");
        ModalConfirm::ask(this, std::move(request), std::move(answer));
    };

    container.listen(publishSiteListProvider, this,
                     [this](const PublishSiteListState&, const PublishSiteListState& next) {
                         render(next);
                     });
    container.select(
        spaceListNotifierProvider, this,
        [](const AsyncValue<SpaceListWithCountOut>& spaces) {
            return spaces.value() ? spaces.value()->spaces : QList<SpaceItemWithCount>{};
        },
        [this](const auto&, const auto&) {
            renderTiles(m_container.read(publishSiteListProvider).state());
        });
    // A deploy goes on after its dialog has closed: its site's tile shows it.
    container.listen(runningDeploySiteIdsProvider, this, [this](const auto&, const auto&) {
        renderTiles(m_container.read(publishSiteListProvider).state());
    });
    retranslateUi();
    render(container.read(publishSiteListProvider).state());
}

QList<PublishSiteTile*> PublishSiteListView::tiles() const {
    return m_tiles;
}

PublishSiteTile* PublishSiteListView::tileFor(qint32 siteId) const {
    for (PublishSiteTile* tile : m_tiles)
        if (tile->item().id == siteId)
            return tile;
    return nullptr;
}

void PublishSiteListView::retranslateUi() {
    m_headerTitle->setText(QCoreApplication::translate("PublishSiteListView", "Publish sites"));
    m_add->setToolTip(QCoreApplication::translate("PublishSiteListView", "New publish site"));
    m_empty->setText(QCoreApplication::translate("PublishSiteListView", "No publish sites yet. Click + to create one."));
    renderTiles(m_container.read(publishSiteListProvider).state());
}

void PublishSiteListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void PublishSiteListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    updateHeaderVisibility();
    if (!m_firstShown) {
        m_firstShown = true;
        // The first frame loads the list unless someone already did.
        const PublishSiteListState& state = m_container.read(publishSiteListProvider).state();
        if (state.items.isEmpty() && !state.isLoading)
            fireAndForget(m_container.read(publishSiteListProvider).refresh(),
                          QStringLiteral("[PublishSiteList] first load"));
    }
}

bool PublishSiteListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        updateHeaderVisibility();
    return QWidget::eventFilter(watched, event);
}

void PublishSiteListView::updateHeaderVisibility() {
    m_header->setVisible(isWide(this));
}

QString PublishSiteListView::spaceLabel(const QString& spaceId) const {
    const QString inbox = QCoreApplication::translate("PublishSiteListView", "Inbox");
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    if (const SpaceListWithCountOut* data = spaces.value()) {
        QList<SpaceItem> items;
        for (const SpaceItemWithCount& entry : data->spaces)
            items << entry.space;
        return PublishSiteSpaceMapping::displayLabelForSpaceId(inbox, spaceId, items);
    }
    return SpaceId::isInbox(spaceId) && spaceId.isEmpty() ? inbox : spaceId;
}

void PublishSiteListView::render(const PublishSiteListState& state) {
    m_error->setVisible(state.errorMessage.has_value());
    m_error->setText(state.errorMessage.value_or(QString()));
    if (state.isLoading && state.items.isEmpty())
        m_body->setCurrentIndex(0);
    else if (state.items.isEmpty())
        m_body->setCurrentIndex(1);
    else
        m_body->setCurrentIndex(2);
    renderTiles(state);
}

void PublishSiteListView::renderTiles(const PublishSiteListState& state) {
    // Tiles are reused by position: the list changes rarely and is short.
    while (m_tiles.size() > state.items.size()) {
        PublishSiteTile* tile = m_tiles.takeLast();
        tile->deleteLater();
        m_tileLayout->removeWidget(tile);
    }
    while (m_tiles.size() < state.items.size()) {
        auto* tile = new PublishSiteTile(m_scroll->widget());
        m_tileLayout->insertWidget(m_tileLayout->count() - 1, tile);
        m_tiles << tile;
        connect(tile, &PublishSiteTile::tapped, this, [this, tile] { startPreview(tile->item().id); });
        connect(tile, &PublishSiteTile::actionsRequested, this,
                [this, tile](std::optional<QPoint> position, bool) {
                    fireAndForget(showSiteActions(tile->item(), position),
                                  QStringLiteral("[PublishSiteList] site action"));
                });
    }
    const std::optional<qint32> highlighted = state.highlightedSiteId();
    const std::set<int32_t> deploying = m_container.read(runningDeploySiteIdsProvider);
    for (qsizetype i = 0; i < state.items.size(); ++i) {
        const PublishSiteListItem& item = state.items[i];
        PublishSiteTile* tile = m_tiles[i];
        tile->setItem(item, spaceLabel(item.spaceId));
        tile->setHighlighted(highlighted == item.id);
        tile->setActionMenuOpen(m_actionMenuSiteId == item.id);
        tile->setDeployRunning(deploying.count(item.id) > 0);
    }
}

void PublishSiteListView::startPreview(qint32 siteId) {
    PublishSiteListNotifier& sites = m_container.read(publishSiteListProvider);
    if (!isWide(this))
        sites.beginNarrowPreviewSurface(siteId);
    fireAndForget(sites.startPreview(siteId), QStringLiteral("[PublishSiteList] start preview"));
}

QCoro::Task<void> PublishSiteListView::showSiteActions(PublishSiteListItem item,
                                                       std::optional<QPoint> position) {
    QPointer<PublishSiteListView> self(this);
    m_actionMenuSiteId = item.id;
    renderTiles(m_container.read(publishSiteListProvider).state());
    std::optional<PublishSiteListAction> chosen;
    try {
        if (isWide(this)) {
            if (!position) {
                appLog().error(
                    QStringLiteral("the wide publish site action menu has no anchor siteId=%1")
                        .arg(item.id));
            } else {
                auto task = showContextMenu(*position);
                chosen = co_await task;
            }
        } else {
            auto task = showActionsSheet(item);
            chosen = co_await task;
        }
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("opening the publish site action menu failed siteId=%1 ").arg(item.id),
            error);
        chosen.reset();
    }
    if (!self)
        co_return;
    m_actionMenuSiteId.reset();
    renderTiles(m_container.read(publishSiteListProvider).state());
    if (!chosen)
        co_return;
    dispatch(*chosen, item);
}

void PublishSiteListView::dispatch(PublishSiteListAction action, const PublishSiteListItem& item) {
    switch (action) {
    case PublishSiteListAction::edit:
        fireAndForget(openPublishSiteEditFlow(this, m_container, item),
                      QStringLiteral("[PublishSiteList] edit publish site"));
        break;
    case PublishSiteListAction::remove: {
        // After the menu or sheet has gone.
        QPointer<PublishSiteListView> self(this);
        QTimer::singleShot(0, this, [self, item] {
            if (self)
                self->confirmDelete(item);
        });
        break;
    }
    }
}

void PublishSiteListView::confirmDelete(const PublishSiteListItem& item) {
    QPointer<PublishSiteListView> self(this);
    ProviderContainer* container = &m_container;
    const QString message = QCoreApplication::translate("PublishSiteListView", "Delete \"%1\"? This cannot be undone.").arg(item.title);
    m_confirmDelete(QCoreApplication::translate("PublishSiteListView", "Delete publish site?"), message, [self, container, item](bool yes) {
        if (!yes || !self)
            return;
        auto run = [](QPointer<PublishSiteListView> view, ProviderContainer* owner,
                      qint32 id) -> QCoro::Task<void> {
            auto task = owner->read(publishSiteListProvider).deleteSite(id);
            const bool deleted = co_await task;
            if (deleted && view)
                showToast(QCoreApplication::translate("PublishSiteListView", "Publish site deleted"), ToastType::Success);
        };
        fireAndForget(run(self, container, item.id),
                      QStringLiteral("[PublishSiteList] delete site"));
    });
}

QCoro::Task<std::optional<PublishSiteListAction>>
PublishSiteListView::showContextMenu(QPoint globalPosition) {
    const AppTheme& theme = AppTheme::current();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("publishSiteContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    applyAppPopupMenuStyle(menu);
    menu->addAction(
        buildIconTextMenuItem(menu, publishIcon(PublishIcon::edit, &AppColorScheme::onSurface),
                              QCoreApplication::translate("PublishSiteListView", "Edit"),
                              int(PublishSiteListAction::edit)));
    IconTextMenuItemOptions danger;
    danger.iconColor = theme.colors.error;
    menu->addAction(
        buildIconTextMenuItem(menu, publishIcon(PublishIcon::deleteOutline, &AppColorScheme::error),
                              QCoreApplication::translate("PublishSiteListView", "Delete"),
                              int(PublishSiteListAction::remove), danger));
    Completer<std::optional<PublishSiteListAction>> done;
    connect(menu, &QMenu::triggered, menu, [done](QAction* action) mutable {
        done.complete(PublishSiteListAction(action->data().toInt()));
    });
    connect(menu, &QMenu::aboutToHide, menu, [done]() mutable {
        // A choice triggers after the menu hides; wait one turn for it.
        QTimer::singleShot(0, qApp, [done]() mutable { done.complete(std::nullopt); });
    });
    m_menu = menu;
    menu->popup(globalPosition);
    co_return co_await done.future();
}

QCoro::Task<std::optional<PublishSiteListAction>>
PublishSiteListView::showActionsSheet(PublishSiteListItem item) {
    QPointer<PublishSiteListView> self(this);
    ProviderContainer* container = &m_container;
    QPointer<AppModalLayerCoordinator> layer(&container->read(appModalLayerCoordinatorProvider));
    auto result = std::make_shared<std::optional<PublishSiteListAction>>();
    AppModalLayerCoordinator::OpenFunction opener = [self, container, item,
                                                     result]() -> QCoro::Task<void> {
        try {
            if (!self)
                co_return;
            AdaptiveModal::Options options;
            options.surfaceId = AppModalSurfaceId::publishSiteActionsSheet;
            options.sheet = true;
            options.sheetInitialExtent = 0.3;
            options.sheetMinExtent = 0.15;
            AdaptiveModal::RouteGenerator generator = [item](const QString&, const QVariant&) {
                return buildActionsSheetPage(item);
            };
            auto shown = AdaptiveModal::show(self, *container, QStringLiteral("/"), generator, options);
            const QVariant value = co_await std::move(shown);
            if (value.isValid())
                *result = PublishSiteListAction(value.toInt());
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("showing the publish site action sheet failed siteId=%1 ")
                               .arg(item.id),
                           error);
        }
        if (QPointer<AppModalLayerCoordinator> l(&container->read(appModalLayerCoordinatorProvider)); l)
            l->notifyClosed(AppModalSurfaceId::publishSiteActionsSheet);
    };
    try {
        auto open = layer->requestOpen(AppModalSurfaceId::publishSiteActionsSheet, std::move(opener));
        co_await std::move(open);
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral(
                "the coordinator failed to open the publish site action sheet siteId=%1 ")
                .arg(item.id),
            error);
    }
    co_return *result;
}
