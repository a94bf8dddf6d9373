#include "widgets/home/home_narrow_app_bars.h"

#include "l10n/app_translations.h"
#include "models/async_value.h"
#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"
#include "platform/async_task.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_utils.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/publish/publish_site_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

int px(double value) {
    return int(std::lround(value));
}

QToolButton* iconButton(AppIconKind icon, const QString& tooltip, QWidget* parent = nullptr) {
    const AppTheme& theme = AppTheme::current();
    auto* button = new QToolButton(parent);
    setAppButtonKind(button, AppButtonKind::Icon);
    const int size = px(theme.iconButton.size);
    const int iconSize = px(theme.iconButton.iconSize);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setIcon(appIcon(icon, iconSize, &AppColorScheme::onSurface));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

// A clickable title in the narrow app bar.
class TappableTitle final : public QWidget {
public:
    TappableTitle(std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("homeAppBarTitle"));
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onTap)
            m_onTap();
    }
    void enterEvent(QEnterEvent*) override { setHover(true); }
    void leaveEvent(QEvent*) override { setHover(false); }

private:
    void setHover(bool hover) {
        const QColor color = AppTheme::current().colors.onSurface;
        QColor tint = color;
        tint.setAlphaF(hover ? 0.08 : 0.0);
        setStyleSheet(QStringLiteral("#homeAppBarTitle { border-radius: 4px; background: %1; }")
                          .arg(cssColor(tint)));
    }

    std::function<void()> m_onTap;
};

} // namespace

HomeNarrowAppBars::HomeNarrowAppBars(ProviderContainer& container, QWidget* screen,
                                     QVBoxLayout* layout, std::function<void()> openDrawer)
    : m_container(container), m_screen(screen) {
    ProviderContainer* ref = &container;
    QPointer<QWidget> self(screen);

    m_newSiteButton = iconButton(AppIconKind::add, QString());
    QObject::connect(m_newSiteButton, &QToolButton::clicked, screen, [self, ref] {
        if (self)
            fireAndForget(openPublishSiteCreateFlow(self, *ref),
                          QStringLiteral("new publish site"));
    });
    m_publishAppBar = buildPrimaryMobileAppBar({m_newSiteButton}, nullptr, QString());
    m_publishAppBar->setObjectName(QStringLiteral("homePublishAppBar"));

    m_exitSelectionButton = iconButton(AppIconKind::close, QString());
    QObject::connect(m_exitSelectionButton, &QToolButton::clicked, screen, [ref] {
        ref->read(noteSelectionModeProvider).disable();
        ref->read(selectedNoteIdsProvider).clear();
    });
    m_selectAllButton = new QToolButton;
    m_selectAllButton->setObjectName(QStringLiteral("homeSelectAllButton"));
    setAppButtonKind(m_selectAllButton, AppButtonKind::Text);
    m_selectAllButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Decided when clicked, from the rows and the selection as they are then.
    QObject::connect(m_selectAllButton, &QToolButton::clicked, screen, [ref] {
        const QList<NoteItem> items = ref->read(noteListProvider).state().items;
        auto& ids = ref->read(selectedNoteIdsProvider);
        if (!items.isEmpty() && ids.state().size() == items.size()) {
            ids.clear();
            return;
        }
        for (const NoteItem& item : items)
            ids.add(item.id);
    });
    RoutePageAppBarOptions selectionOptions;
    selectionOptions.automaticallyImplyLeading = false;
    selectionOptions.leading = m_exitSelectionButton;
    selectionOptions.actions = {m_selectAllButton};
    m_selectionAppBar = buildRoutePageAppBar(QString(), std::move(selectionOptions));
    m_selectionAppBar->setObjectName(QStringLiteral("homeSelectionAppBar"));

    m_menuButton = iconButton(AppIconKind::menu, QString());
    m_menuButton->setObjectName(QStringLiteral("homeMenuButton"));
    QObject::connect(m_menuButton, &QToolButton::clicked, screen, std::move(openDrawer));
    m_newNoteButton = iconButton(AppIconKind::add, QString());
    m_newNoteButton->setObjectName(QStringLiteral("homeNewNoteButton"));
    QObject::connect(m_newNoteButton, &QToolButton::clicked, screen,
                     [ref] { ref->read(routerProvider).go(Routes::newNote()); });
    RoutePageAppBarOptions listOptions;
    listOptions.automaticallyImplyLeading = false;
    listOptions.leading = m_menuButton;
    listOptions.actions = {m_newNoteButton};
    listOptions.titleWidget = buildTitleWithTag();
    m_listAppBar = buildRoutePageAppBar(QString(), std::move(listOptions));
    m_listAppBar->setObjectName(QStringLiteral("homeListAppBar"));

    for (QWidget* bar :
         {static_cast<QWidget*>(m_listAppBar), static_cast<QWidget*>(m_selectionAppBar),
          static_cast<QWidget*>(m_publishAppBar)}) {
        bar->hide();
        layout->insertWidget(0, bar);
    }
}

void HomeNarrowAppBars::show(bool publishTab, bool previewSurface) {
    const bool selection = m_container.read(noteSelectionModeProvider).state();
    QWidget* shown = nullptr;
    if (publishTab && previewSurface)
        shown = nullptr; // the site preview fills the page
    else if (publishTab && !selection)
        shown = m_publishAppBar;
    else if (selection)
        shown = m_selectionAppBar;
    else
        shown = m_listAppBar;
    for (QWidget* bar :
         {static_cast<QWidget*>(m_listAppBar), static_cast<QWidget*>(m_selectionAppBar),
          static_cast<QWidget*>(m_publishAppBar)})
        bar->setVisible(bar == shown);
    m_shown = shown;

    const QString current = shown ? key(publishTab) : QString();
    if (shown && current != m_key) {
        m_key = current;
        update();
    }
}

QString HomeNarrowAppBars::key(bool publishTab) const {
    // Everything the app bar shows; it is updated only when this changes.
    const bool selection = m_container.read(noteSelectionModeProvider).state();
    const FilterState filter = m_container.read(filterStateProvider).state();
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const QStringList selected = m_container.read(selectedNoteIdsProvider).state();
    const int items = m_container.read(noteListProvider).state().items.size();
    return QStringList{publishTab ? QStringLiteral("p") : QStringLiteral("n"),
                       selection ? QStringLiteral("s") : QString(),
                       QString::number(selected.size()),
                       QString::number(items),
                       toString(filter),
                       title(filter, spaces),
                       AppTranslations::installedLanguage()}
        .join(QLatin1Char('|'));
}

void HomeNarrowAppBars::update() {
    const AppTheme& theme = AppTheme::current();
    const auto setIconButton = [&](QToolButton* button, AppIconKind icon, const QString& tip) {
        button->setIcon(appIcon(icon, px(theme.iconButton.iconSize), &AppColorScheme::onSurface));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
    };

    if (m_shown == m_publishAppBar) {
        setIconButton(m_newSiteButton, AppIconKind::add, tr("New publish site"));
        m_publishAppBar->setTitle(tr("Publish sites"));
        return;
    }

    if (m_shown == m_selectionAppBar) {
        const QList<NoteItem>& items = m_container.read(noteListProvider).state().items;
        const QStringList selected = m_container.read(selectedNoteIdsProvider).state();
        const bool allSelected = !items.isEmpty() && selected.size() == items.size();
        setIconButton(m_exitSelectionButton, AppIconKind::close, tr("Exit selection"));
        const int iconSize = px(theme.iconButton.iconSize);
        m_selectAllButton->setIconSize(QSize(iconSize, iconSize));
        m_selectAllButton->setIcon(
            appIcon(allSelected ? AppIconKind::checkBox : AppIconKind::checkBoxOutlineBlank,
                    iconSize, &AppColorScheme::onPrimaryContainer));
        m_selectAllButton->setText(allSelected ? tr("Clear selection") : tr("Select all"));
        m_selectAllButton->setStyleSheet(
            QStringLiteral("color: %1;").arg(cssColor(theme.colors.onPrimaryContainer)));
        m_selectionAppBar->setTitle(QString::number(selected.size()));
        return;
    }

    const FilterState filter = m_container.read(filterStateProvider).state();
    setIconButton(m_menuButton, AppIconKind::menu, tr("Open navigation menu"));
    setIconButton(m_newNoteButton, AppIconKind::add, tr("New Note"));
    m_newNoteButton->setVisible(!filter.isTrash());
    updateTitleWithTag(filter);
}

QWidget* HomeNarrowAppBars::buildTitleWithTag() {
    QPointer<QWidget> screen(m_screen);
    ProviderContainer* ref = &m_container;
    auto* title = new TappableTitle([screen, ref] {
        if (screen)
            ref->read(appCommandPaletteBusProvider)
                .dispatch(AppCommandPaletteBus::kSwitchSpace, screen.data());
    });
    auto* column = new QVBoxLayout(title);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->setContentsMargins(0, 0, 0, 0);
    m_titleText = new QLabel(title);
    m_titleText->setObjectName(QStringLiteral("homeAppBarTitleText"));
    row->addWidget(m_titleText);
    m_titleArrow = new QLabel(title);
    row->addWidget(m_titleArrow);
    row->addStretch(1);
    column->addLayout(row);
    m_tagLine = new QLabel(title);
    m_tagLine->setObjectName(QStringLiteral("homeAppBarTagLine"));
    applyTextRole(m_tagLine, TextRole::BodySmall);
    m_tagLine->hide();
    column->addWidget(m_tagLine);
    return title;
}

void HomeNarrowAppBars::updateTitleWithTag(const FilterState& filter) {
    const AppTheme& theme = AppTheme::current();
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    m_titleText->setText(title(filter, spaces));
    const TextStyleSpec style =
        DesktopCompactContext::appBarTitleTextStyle(m_screen->window()->width(), theme);
    QFont font = m_titleText->font();
    font.setPixelSize(std::max(1, px(style.size * TextScaleScope::factorOf(m_screen))));
    font.setWeight(style.weight);
    m_titleText->setFont(font);
    m_titleText->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(cssColor(theme.appBarTitleColor.value_or(theme.colors.onSurface))));
    m_titleArrow->setPixmap(
        appIcon(AppIconKind::arrowDropDown, 20, &AppColorScheme::onSurfaceVariant).pixmap(20, 20));
    const std::optional<QString> tag = TagUtils::formatTagPath(filter.tagFullPath);
    m_tagLine->setText(tag ? QStringLiteral("#") + *tag : QString());
    m_tagLine->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    m_tagLine->setVisible(tag.has_value());
}

QString HomeNarrowAppBars::title(const FilterState& filter,
                                const AsyncValue<SpaceListWithCountOut>& spaces) {
    switch (filter.type()) {
    case FilterType::all:
        return tr("All Notes");
    case FilterType::inbox:
        return tr("Inbox");
    case FilterType::trash:
        return tr("Trash");
    case FilterType::space:
        break;
    }
    const SpaceListWithCountOut* list = spaces.value();
    if (!list)
        return tr("Space");
    for (const SpaceItemWithCount& item : list->spaces)
        if (item.space.id == filter.spaceId)
            return item.space.name;
    // The space of the view is gone (deleted elsewhere): the view's own name, never the name of
    // another space.
    return tr("Space");
}
