/*
 * Builds the sidebar column once and then keeps it in step with two sources, the space list and
 * the view filter. Clicks on directories, spaces and the cancel button write to the filter
 * notifier and don't mark rows themselves; the listener on filterStateProvider repaints the marks
 * through showFilter. The space rows form a pool that grows with the longest list seen, with
 * m_spaceIds and m_visibleSpaces describing the part in use. The space section's height is
 * recomputed when the list, its content or the window changes, and the tag tree takes what is
 * left.
 */
#include "widgets/spaces/space_sidebar.h"

#include "models/space_id.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_tree_controller.h"
#include "providers/tag_utils.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/drawer/drawer_helper.h"
#include "widgets/common/feature_links.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/svg_icon.h"
#include "widgets/spaces/sidebar_entry.h"
#include "widgets/spaces/space_dialogs.h"
#include "widgets/spaces/tag_tree_widget.h"
#include "widgets/common/window_event_watch.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // The colour is looked up inside the function, so each run of it uses the theme current at
    // that moment.
    setThemeStyleSheet(line, [] {
        return QStringLiteral("background:%1;border:none;")
            .arg(cssColor(AppTheme::current().colors.outlineVariant));
    });
    return line;
}

QIcon standardIcon(QStyle::StandardPixmap pixmap) {
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

SpaceSidebar::SpaceSidebar(ProviderContainer& container, std::function<void()> onSelect,
                           QWidget* parent)
    : QWidget(parent), m_container(container), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("spaceSidebar"));
    // A child widget doesn't paint its own background by default; without this the Window colour
    // set next would not show.
    setAutoFillBackground(true);
    setThemeColor(this, QPalette::Window, &AppColorScheme::surface);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildProductBlock(column);

    column->addWidget(divider(this));
    column->addSpacing(4);
    auto* directories = new QWidget(this);
    auto* directoriesLayout = new QVBoxLayout(directories);
    directoriesLayout->setContentsMargins(8, 0, 8, 0);
    directoriesLayout->setSpacing(0);
    m_all = new SidebarEntry(standardIcon(QStyle::SP_FileIcon), directories);
    m_inbox = new SidebarEntry(standardIcon(QStyle::SP_DriveHDIcon), directories);
    m_trash = new SidebarEntry(standardIcon(QStyle::SP_TrashIcon), directories);
    // The texts are fetched inside the callback, so running it again relabels the entries in the
    // language then in use.
    keepTranslated(directories, [this] {
        m_all->setLabel(tr("All Notes"));
        m_inbox->setLabel(tr("Inbox"));
        m_trash->setLabel(tr("Trash"));
    });
    m_all->setObjectName(QStringLiteral("sidebarAllNotes"));
    m_inbox->setObjectName(QStringLiteral("sidebarInbox"));
    m_trash->setObjectName(QStringLiteral("sidebarTrash"));
    for (SidebarEntry* entry : {m_all, m_inbox, m_trash})
        directoriesLayout->addWidget(entry);
    column->addWidget(directories);
    column->addSpacing(4);
    column->addWidget(divider(this));

    // Only spaceId is tested. With All Notes shown and a tag chosen, a click here leaves the
    // filter and its tag alone, yet still runs afterChoice, so the drawer closes either way. The
    // Inbox and Trash handlers follow the same pattern.
    connect(m_all, &SidebarEntry::clicked, this, [this] {
        auto& filter = m_container.read(filterStateProvider);
        if (!SpaceId::isAll(filter.state().spaceId))
            filter.resetToAll();
        afterChoice();
    });
    connect(m_inbox, &SidebarEntry::clicked, this, [this] {
        auto& filter = m_container.read(filterStateProvider);
        if (!SpaceId::isInbox(filter.state().spaceId))
            filter.setFilter(QString(""));
        afterChoice();
    });
    connect(m_trash, &SidebarEntry::clicked, this, [this] {
        auto& filter = m_container.read(filterStateProvider);
        if (!SpaceId::isTrash(filter.state().spaceId))
            filter.setFilter(SpaceId::kTrash);
        afterChoice();
    });

    buildSpaceSection(column);
    column->addWidget(divider(this));
    buildTagSection(column);

    // Listening starts after all sections are built, because showSpaces and showFilter use widgets
    // from both the space and the tag section without null checks.
    container.listen(spaceListNotifierProvider, this,
                     [this](const auto&, const auto& next) { showSpaces(next); });
    container.listen(filterStateProvider, this,
                     [this](const FilterState&, const FilterState& next) { showFilter(next); });
    // These calls fill the sidebar from the state already held, without waiting for a change. Both
    // are needed: showSpaces returns before its own showFilter call when there is no data yet, and
    // the directories and tag title must be marked even then.
    showSpaces(container.read(spaceListNotifierProvider).state());
    showFilter(container.read(filterStateProvider).state());
}

void SpaceSidebar::buildProductBlock(QVBoxLayout* column) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("sidebarProductBlock"));
    block->setAutoFillBackground(true);
    setThemeColor(block, QPalette::Window, &AppColorScheme::surfaceContainerLow);
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    auto* logo = new QLabel(block);
    // Drawn again after a theme change: the stand-in picture is a line icon in the theme's colour.
    ThemeChanges::follow(logo, [logo] {
        logo->setPixmap(qApp->windowIcon().isNull()
                            ? standardIcon(QStyle::SP_DesktopIcon).pixmap(32, 32)
                            : qApp->windowIcon().pixmap(32, 32));
    });
    logo->setFixedSize(32, 32);
    m_productName = new QLabel(QStringLiteral("Tulm Note"), block);
    QFont nameFont = m_productName->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::Medium);
    m_productName->setFont(nameFont);
    m_productName->setMinimumWidth(0);
    auto* settings = new QToolButton(block);
    settings->setObjectName(QStringLiteral("sidebarSettingsButton"));
    settings->setAutoRaise(true);
    settings->setIcon(SvgIcon::icon(SettingsIcons::gear(), 20));
    keepTranslated(settings, [settings] { settings->setToolTip(tr("Settings")); });
    // Opening settings is not a choice of notes, so this closes the drawer directly instead of
    // going through afterChoice, and m_onSelect is not called. The space management and new space
    // buttons do the same.
    connect(settings, &QToolButton::clicked, this, [this] {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("app.cmd.open_settings"), this);
        DrawerHelper::closeDrawerDelayed(this);
    });
    m_settingsButton = settings;
    row->addWidget(logo);
    // The name takes the spare width, which keeps the settings button at the right edge.
    row->addWidget(m_productName, 1);
    row->addWidget(settings);
    column->addWidget(block);
}

// Creates the header, loading ring, error block, empty block and row container together, one below
// the other. Nothing here decides which of them is seen; showSpaces switches their visibility for
// each state of the list.
void SpaceSidebar::buildSpaceSection(QVBoxLayout* column) {
    m_spaceScroll = new QScrollArea(this);
    m_spaceScroll->setObjectName(QStringLiteral("sidebarSpaceSection"));
    m_spaceScroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar off the rows are laid
    // out to the sidebar's width and only vertical scrolling remains.
    m_spaceScroll->setWidgetResizable(true);
    m_spaceScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_spaceScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* content = new QWidget(m_spaceScroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(0);

    m_spaceHeader = new QWidget(content);
    auto* headerRow = new QHBoxLayout(m_spaceHeader);
    headerRow->setContentsMargins(12, 4, 0, 4);
    auto* title = new QLabel(m_spaceHeader);
    applyTextRole(title, TextRole::TitleSmall);
    title->setMinimumWidth(0);
    m_spaceManage = new QToolButton(m_spaceHeader);
    m_spaceManage->setObjectName(QStringLiteral("sidebarSpaceManagement"));
    m_spaceManage->setAutoRaise(true);
    m_spaceManage->setIcon(standardIcon(QStyle::SP_FileDialogDetailedView));
    keepTranslated(m_spaceHeader, [this, title] {
        title->setText(tr("Space"));
        m_spaceManage->setToolTip(tr("Space Management"));
    });
    connect(m_spaceManage, &QToolButton::clicked, this, [this] {
        SpaceEditDialog::showFor(this, m_container);
        DrawerHelper::closeDrawerDelayed(this);
    });
    headerRow->addWidget(title, 1);
    headerRow->addWidget(m_spaceManage);
    layout->addWidget(m_spaceHeader);

    m_spaceLoading = new ProgressRing(24, 2, content);
    m_spaceLoading->setObjectName(QStringLiteral("sidebarSpaceLoading"));
    layout->addWidget(m_spaceLoading, 0, Qt::AlignHCenter);

    m_spaceError = new QWidget(content);
    auto* errorLayout = new QVBoxLayout(m_spaceError);
    auto* errorTitle = new QLabel(m_spaceError);
    setThemeColor(errorTitle, QPalette::WindowText, &AppColorScheme::error);
    m_spaceErrorText = new QLabel(m_spaceError);
    m_spaceErrorText->setWordWrap(true);
    // Limits the message to about three lines, for example 51 pixels at a line spacing of 17, so a
    // long error can't push the retry button far down. The limit is measured once, with the font
    // the label has now.
    m_spaceErrorText->setMaximumHeight(m_spaceErrorText->fontMetrics().lineSpacing() * 3);
    auto* retry = new QPushButton(standardIcon(QStyle::SP_BrowserReload), QString(), m_spaceError);
    keepTranslated(m_spaceError, [errorTitle, retry] {
        errorTitle->setText(tr("Failed to load spaces"));
        retry->setText(tr("Retry"));
    });
    setAppButtonKind(retry, AppButtonKind::Text);
    // The result is not handled here: refresh runs on its own, and the new state comes back
    // through the spaceListNotifierProvider listener to showSpaces.
    connect(retry, &QPushButton::clicked, this, [this] {
        fireAndForget(m_container.read(spaceListNotifierProvider).refresh(),
                      QStringLiteral("[SpaceSidebar] retry"));
    });
    errorLayout->addWidget(errorTitle);
    errorLayout->addWidget(m_spaceErrorText);
    errorLayout->addWidget(retry, 0, Qt::AlignLeft);
    layout->addWidget(m_spaceError);

    m_spaceEmpty = new QWidget(content);
    auto* emptyLayout = new QVBoxLayout(m_spaceEmpty);
    auto* folder = new QLabel(m_spaceEmpty);
    folder->setPixmap(standardIcon(QStyle::SP_DirIcon).pixmap(48, 48));
    folder->setAlignment(Qt::AlignCenter);
    auto* none = new QLabel(m_spaceEmpty);
    none->setAlignment(Qt::AlignCenter);
    auto* create = new QPushButton(m_spaceEmpty);
    keepTranslated(m_spaceEmpty, [none, create] {
        none->setText(tr("No spaces"));
        create->setText(tr("New Space"));
    });
    create->setObjectName(QStringLiteral("sidebarNewSpace"));
    setAppButtonKind(create, AppButtonKind::Filled);
    connect(create, &QPushButton::clicked, this, [this] {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("app.cmd.create_space"), this);
        DrawerHelper::closeDrawerDelayed(this);
    });
    emptyLayout->addWidget(folder);
    emptyLayout->addWidget(none);
    emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
    layout->addWidget(m_spaceEmpty);

    auto* rows = new QWidget(content);
    // The layout is the only handle kept on the row container. showSpaces reaches the widget
    // through parentWidget(), both to hide it and to parent new rows, so the layout must stay
    // installed on it.
    m_spaceRowsLayout = new QVBoxLayout(rows);
    m_spaceRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_spaceRowsLayout->setSpacing(0);
    layout->addWidget(rows);
    // Takes any surplus height, so the blocks above stay at the top instead of spreading out.
    layout->addStretch(1);
    m_spaceScroll->setWidget(content);
    // The content's height can change after the list arrived (the style or the text size reaches
    // the header later): the section is fitted again whenever its content asks for another size.
    content->installEventFilter(this);
    column->addWidget(m_spaceScroll);
}

void SpaceSidebar::buildTagSection(QVBoxLayout* column) {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 4, 8, 4);
    row->setSpacing(4);
    m_tagTitle = new QLabel(header);
    m_tagTitle->setObjectName(QStringLiteral("sidebarTagTitle"));
    applyTextRole(m_tagTitle, TextRole::TitleSmall);
    m_tagTitle->setMinimumWidth(0);
    m_cancelTag = new QToolButton(header);
    m_cancelTag->setObjectName(QStringLiteral("sidebarCancelTag"));
    m_cancelTag->setAutoRaise(true);
    m_cancelTag->setText(QStringLiteral("⨯"));

    m_refreshTags = new QToolButton(header);
    m_refreshTags->setObjectName(QStringLiteral("sidebarRefreshTags"));
    m_refreshTags->setAutoRaise(true);
    m_refreshTags->setIcon(standardIcon(QStyle::SP_BrowserReload));
    // The callback touches the title and both buttons, so all three are created before it is
    // registered.
    keepTranslated(header, [this] {
        m_cancelTag->setToolTip(tr("Cancel tag selection"));
        m_refreshTags->setToolTip(tr("Refresh tag tree"));
        // The tag title reads "Tags" while no tag is chosen.
        if (!m_container.read(filterStateProvider).state().tagFullPath)
            m_tagTitle->setText(tr("Tags"));
    });
    row->addWidget(m_tagTitle, 1);
    row->addWidget(m_cancelTag);
    row->addWidget(m_refreshTags);
    column->addWidget(header);
    connect(m_cancelTag, &QToolButton::clicked, this, [this] {
        m_container.read(filterStateProvider).removeTagFilter();
        afterChoice();
    });
    connect(m_refreshTags, &QToolButton::clicked, this, [this] {
        fireAndForget(m_container.read(tagTreeStateProvider).reloadRoot(),
                      QStringLiteral("[TagTreeController] reloadRoot"));
    });
    // The tree gets afterChoice as its callback, so a choice reported from there closes the drawer
    // and notifies m_onSelect just as a click on a space does.
    m_tagTree = new TagTreeWidget(m_container, [this] { afterChoice(); }, this);
    // This stretch gives the tree the remaining height; the space section above has a fixed height
    // from fitSpaceSection.
    column->addWidget(m_tagTree, 1);
    m_updateBanner = m_container.read(featureLinksProvider).buildUpdateBanner(m_container, this);
    column->addWidget(m_updateBanner);
}

// Returns the rows in use, not the whole pool: with five rows created and three spaces listed, the
// result holds the first three.
QList<SidebarEntry*> SpaceSidebar::spaceEntries() const {
    QList<SidebarEntry*> out;
    for (int i = 0; i < m_visibleSpaces; ++i)
        out.append(m_spaceRows[i]);
    return out;
}

// Brings the whole space section to one state of the list. Loading, error and data are tested
// separately rather than as alternatives, so a value that is loading while it still holds data
// shows the ring and the rows together.
void SpaceSidebar::showSpaces(const AsyncValue<SpaceListWithCountOut>& spaces) {
    const SpaceListWithCountOut* data = spaces.value();
    // Counts: shown with data, a ring while loading, nothing after an error.
    for (SidebarEntry* entry : {m_all, m_inbox}) {
        entry->setCountBusy(spaces.isLoading());
        if (!data)
            entry->setCount(std::nullopt);
    }
    if (data) {
        m_all->setCount(data->totalCount);
        m_inbox->setCount(data->inboxCount);
    }
    m_spaceLoading->setVisible(spaces.isLoading());
    m_spaceError->setVisible(spaces.hasError());
    m_spaceErrorText->setText(errorText(spaces.error()));
    // Needs a list that arrived and has no entries. While there is no data the number of spaces is
    // unknown, so "No spaces" stays hidden.
    const bool empty = data && data->spaces.isEmpty();
    m_spaceEmpty->setVisible(empty);
    m_spaceHeader->setVisible(data && !empty);

    // Without data the rows are hidden as a whole and keep their content for the next list.
    m_spaceRowsLayout->parentWidget()->setVisible(data != nullptr);
    // The count and the ids are reset together, because showFilter uses m_visibleSpaces as the
    // bound for indexing m_spaceIds. The section is still fitted, since the ring or the error
    // needs room.
    if (!data) {
        m_visibleSpaces = 0;
        m_spaceIds.clear();
        fitSpaceSection();
        return;
    }
    const int shown = int(data->spaces.size());
    m_spaceIds.clear();
    // Reuses existing rows and creates only those lacking. With three rows in the pool, a list of
    // five fills rows 0 to 2 again and adds 3 and 4; a later list of two hides rows 2 to 4 in the
    // loop below.
    for (int i = 0; i < shown; ++i) {
        if (int(m_spaceRows.size()) <= i) {
            auto* entry = new SidebarEntry(standardIcon(QStyle::SP_DirIcon),
                                           m_spaceRowsLayout->parentWidget());
            m_spaceRowsLayout->addWidget(entry);
            // Connected once per row, so it captures the position and not an id: the same row may
            // stand for another space after the next list. The range check covers a position that
            // the current list no longer has.
            connect(entry, &SidebarEntry::clicked, this, [this, i] {
                if (i < m_spaceIds.size())
                    chooseSpace(m_spaceIds[i]);
            });
            m_spaceRows.push_back(entry);
        }
        const SpaceItemWithCount& item = data->spaces[i];
        m_spaceIds.append(item.space.id);
        SidebarEntry* entry = m_spaceRows[i];
        entry->setLabel(item.space.name);
        entry->setCount(item.count);
        // A reused row may have been hidden by an earlier, shorter list.
        entry->show();
    }
    for (int i = shown; i < int(m_spaceRows.size()); ++i)
        m_spaceRows[i]->hide();
    m_visibleSpaces = shown;
    // Runs after the ids and the visible count are updated. A reused row still carries the mark of
    // the space it showed before, so the marks are set anew for the new order.
    showFilter(m_container.read(filterStateProvider).state());
    fitSpaceSection();
}

// Derives every mark and the tag header from the filter alone, plus the widths below, and can be
// repeated at will. The list, the filter listener and resizeEvent all call it. A chosen tag has no
// influence on which directory or space is marked.
void SpaceSidebar::showFilter(const FilterState& filter) {
    using E = SidebarEntry::Emphasis;
    m_all->setEmphasis(SpaceId::isAll(filter.spaceId) ? E::Selected : E::Normal);
    m_inbox->setEmphasis(SpaceId::isInbox(filter.spaceId) ? E::Selected : E::Normal);
    m_trash->setEmphasis(SpaceId::isTrash(filter.spaceId) ? E::Selected : E::Normal);
    const bool inSpace = filter.type() == FilterType::space;
    for (int i = 0; i < m_visibleSpaces; ++i) {
        // The filter must be of the space type as well as carry this id, so an id alone doesn't
        // mark a row.
        m_spaceRows[i]->setEmphasis(inSpace && filter.spaceId == m_spaceIds[i] ? E::Selected
                                                                               : E::Normal);
    }
    const std::optional<QString> shownTag = TagUtils::formatTagPath(filter.tagFullPath);
    m_tagTitle->setText(shownTag ? QStringLiteral("#") + *shownTag : tr("Tags"));
    // The colour is set in both cases, so the title returns to onSurface once the tag is gone.
    setThemeColor(m_tagTitle, QPalette::WindowText,
                  shownTag ? &AppColorScheme::primary : &AppColorScheme::onSurface);
    // Narrow sidebars drop buttons in steps. At a width of 80 the refresh and management buttons
    // are shown but the cancel button is not, even with a tag chosen; from 96 on it appears too.
    m_cancelTag->setVisible(filter.tagFullPath.has_value() && width() >= 96);
    m_refreshTags->setVisible(width() >= 72);
    m_spaceManage->setVisible(width() >= 72);
}

// Unlike the directory handlers, this passes on a click on the space already shown, and leaves it
// to setSpaceFilter what a second click means.
void SpaceSidebar::chooseSpace(const QString& id) {
    m_container.read(filterStateProvider).setSpaceFilter(id);
    afterChoice();
}

// The common end of each choice that affects the notes shown. The callback is optional, and
// calling an empty std::function would throw, hence the test.
void SpaceSidebar::afterChoice() {
    DrawerHelper::closeDrawerDelayed(this);
    if (m_onSelect)
        m_onSelect();
}

void SpaceSidebar::fitSpaceSection() {
    // At most a quarter of the window's height; the rest scrolls.
    const QWidget* host = window();
    // In a window 800 high the limit is 200: content that wants 260 gets 200 and scrolls, content
    // that wants 120 gets just 120.
    const int limit = qMax(0, host->height() / 4);
    const int wanted = m_spaceScroll->widget()->sizeHint().height();
    m_spaceScroll->setFixedHeight(qMin(limit, wanted));
}

void SpaceSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sidebar may be shown in another window than before, so the watched window is brought up
    // to date here; eventFilter compares against it. The fit follows because the limit depends on
    // that window's height.
    followCurrentWindow(this, m_watchedWindow, this);
    fitSpaceSection();
}

void SpaceSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_settingsButton->setVisible(width() >= 112);
    m_productName->setVisible(width() >= 56);
    // showFilter holds the width limits for the tag and management buttons, so it has to run on
    // each resize even though the filter is the same. With the limits above, a width of 100 shows
    // the product name but not the settings button.
    showFilter(m_container.read(filterStateProvider).state());
}

bool SpaceSidebar::eventFilter(QObject* watched, QEvent* event) {
    // Two things change the fitted height: the window's height, which sets the limit, and the
    // content's size hint, whose change Qt announces with a LayoutRequest.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        fitSpaceSection();
    else if (m_spaceScroll && watched == m_spaceScroll->widget() &&
             event->type() == QEvent::LayoutRequest)
        fitSpaceSection();
    // The events are only observed; passing them to the base class lets the window and the content
    // handle them as usual.
    return QWidget::eventFilter(watched, event);
}
