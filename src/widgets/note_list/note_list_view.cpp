#include "widgets/note_list/note_list_view.h"

#include "analytics/analytics_service.h"
#include "models/filter_state.h"
#include "models/note_list_state.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_actions.h"
#include "providers/note_list_focus_notifiers.h"
#include "providers/note_list_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_utils.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/app_popup_menu.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/shortcut_focus_area.h"
#include "widgets/common/toast_host.h"
#include "widgets/note_list/left_fling_open_editor.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/note_list/note_list_pull_refresh.h"
#include "widgets/note_list/note_list_rows_view.h"
#include "widgets/note_list/note_list_viewport_indices.h"
#include "widgets/note_list/note_row_delegate.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLineF>
#include <QMenu>
#include <QWidgetAction>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedLayout>
#include <QSignalBlocker>
#include <QPointer>
#include <QPointingDevice>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

NoteListView::NoteListView(ProviderContainer& container, bool showNavigationToggle,
                           bool isNavigationOpen, QWidget* parent)
    : QWidget(parent), m_container(container), m_showNavigationToggle(showNavigationToggle),
      m_isNavigationOpen(isNavigationOpen) {
    setObjectName(QStringLiteral("NoteListView"));
    markShortcutFocusArea(this, ShortcutFocusArea::noteList);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildHeader();
    layout->addWidget(m_headerBar);
    buildSelectionHeader();
    layout->addWidget(m_selectionHeader);

    buildSearchRow();
    layout->addWidget(m_searchRow);

    buildBody();
    layout->addWidget(m_openGesture, 1);

    buildSelectionToolbar();
    ThemeChanges::follow(this, [this] { applyThemeColours(); });
    layout->addWidget(m_selectionBar);

    buildFloatingButton();
    connectListInteractions();
    listenToState();
    m_confirmDelete = cardDeleteConfirmer();

    m_search->setEnabled(!inSelectionMode());
    updateRowContext();
    updateHeaderMode();
    updateSelectionToolbar();
    retranslateUi();
    onListChanged(m_container.read(noteListProvider).state());
}

// The title with its view switch and tag path, the navigation toggle and the new-note button.
void NoteListView::buildHeader() {
    m_headerBar = new QWidget(this);
    m_headerBar->setObjectName(QStringLiteral("noteListHeader"));
    auto* header = new QHBoxLayout(m_headerBar);
    header->setContentsMargins(12, 8, 12, 4);
    if (m_showNavigationToggle) {
        m_navigationToggle = new QToolButton(this);
        m_navigationToggle->setObjectName(QStringLiteral("noteListNavigationToggle"));
        m_navigationToggle->setCheckable(true);
        m_navigationToggle->setAutoRaise(true);
        // Drawn rather than a text glyph, whose size depends on which font supplies it.
        m_navigationToggle->setIconSize(QSize(20, 20));
        connect(m_navigationToggle, &QToolButton::clicked, this, [this] {
            // The home screen answers the request and reports the new state back.
            m_navigationToggle->setChecked(m_isNavigationOpen);
            DesktopPanelToggleRequests::requestNavigationFromContext(m_container,
                                                                    QPointer<QWidget>(this));
        });
        header->addWidget(m_navigationToggle);
    }
    // The title: the view's name with a drop-down arrow, and the tag path under it when the
    // view is narrowed to a tag.
    auto* titleBox = new QWidget(m_headerBar);
    titleBox->setObjectName(QStringLiteral("noteListTitleBox"));
    auto* titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    m_title = new QLabel(titleBox);
    m_title->setObjectName(QStringLiteral("noteListTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The arrow follows the text: the title takes what it needs, the rest goes after the arrow.
    titleRow->addWidget(m_title, 1000);
    m_titleArrow = new QLabel(titleBox);
    m_titleArrow->setObjectName(QStringLiteral("noteListTitleArrow"));
    titleRow->addWidget(m_titleArrow);
    titleRow->addStretch(1);
    titleColumn->addLayout(titleRow);
    m_tagLine = new QLabel(titleBox);
    m_tagLine->setObjectName(QStringLiteral("noteListTagLine"));
    m_tagLine->setTextFormat(Qt::PlainText);
    m_tagLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_tagLine->setFont(AppTheme::current().font(TextRole::BodySmall));
    titleColumn->addWidget(m_tagLine);
    header->addWidget(titleBox, 1);
    // The title switches the view; the plus starts a note. Both run as commands, so the
    // palette and the shortcuts do the same.
    titleBox->setCursor(Qt::PointingHandCursor);
    m_title->installEventFilter(this);
    m_titleArrow->installEventFilter(this);
    m_tagLine->installEventFilter(this);
    m_newNote = new QToolButton(m_headerBar);
    m_newNote->setObjectName(QStringLiteral("noteListNewNote"));
    m_newNote->setAutoRaise(true);
    m_newNote->setIconSize(QSize(20, 20));
    connect(m_newNote, &QToolButton::clicked, this, [this] {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("app.cmd.create_note"), QPointer<QWidget>(this));
    });
    header->addWidget(m_newNote);
}

void NoteListView::buildSearchRow() {
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("noteListSearchField"));
    m_search->setMaxLength(kSearchMaxLength);
    // Clearing is offered only while a query is applied, and reloads the list unsearched.
    m_clearSearch = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("noteListClearSearch"));
    m_clearSearch->setVisible(false);
    connect(m_clearSearch, &QAction::triggered, this, [this] {
        m_searchDebounce->stop();
        {
            const QSignalBlocker quiet(m_search);
            m_search->clear();
        }
        setHighlight(-1);
        fireAndForget(m_container.read(noteListProvider)
                          .refresh(m_container.read(filterStateProvider).state(), std::nullopt),
                      QStringLiteral("[NoteList] clear search"));
    });
    m_search->installEventFilter(this);
    // The trash is not searched.
    m_searchRow = new QWidget(this);
    m_searchRow->setObjectName(QStringLiteral("noteListSearchRow"));
    auto* searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(12, 0, 12, 8);
    searchRow->addWidget(m_search);

    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(kSearchDebounceMs);
    connect(m_searchDebounce, &QTimer::timeout, this, &NoteListView::runSearch);
    connect(m_search, &QLineEdit::textEdited, this, [this] {
        // Typing after a history step starts the next step at the newest query again.
        m_container.read(noteListSearchHistoryProvider).clearCursor();
        m_searchDebounce->start();
    });
    // The clear button changes the text without an edit.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && !m_search->isModified())
            m_searchDebounce->start();
    });
}

// The rows, and the empty and error states that take their place.
void NoteListView::buildBody() {
    m_model = new NoteListModel(this);
    m_list = new NoteListRowsView(this);
    m_list->setObjectName(QStringLiteral("noteListRows"));
    m_list->setModel(m_model);
    m_delegate = new NoteRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->installEventFilter(this);
    // Rows without a summary are shorter, so item sizes are not uniform.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The keyboard highlight and the note selection are drawn by the row, not by the view.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // The list and its status line are the body that the narrow window's left drag moves.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("noteListBody"));
    // Sees the viewport's events after the view's own filter below, so a finger held still
    // for a long press has picked its note before it could pull.
    m_pullRefresh = new NoteListPullRefresh(
        body, m_list, [this] { return !isWide() && !inSelectionMode(); },
        [this] { return pullRefresh(); });
    m_list->viewport()->installEventFilter(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // The empty and error states take the rows' place instead of sitting below them, so the
    // rows never change height when a state comes or goes.
    m_bodyStack = new QStackedLayout;
    m_bodyStack->addWidget(m_list);
    m_statePage = new QWidget(this);
    m_statePage->setObjectName(QStringLiteral("noteListStatePage"));
    auto* statusRow = new QVBoxLayout(m_statePage);
    statusRow->setContentsMargins(16, 16, 16, 16);
    statusRow->addStretch(1);
    m_stateIcon = new QLabel(m_statePage);
    m_stateIcon->setObjectName(QStringLiteral("noteListStateIcon"));
    m_stateIcon->setAlignment(Qt::AlignCenter);
    statusRow->addWidget(m_stateIcon);
    m_status = new QLabel(m_statePage);
    m_status->setObjectName(QStringLiteral("noteListStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status);
    m_statusDetail = new QLabel(m_statePage);
    m_statusDetail->setObjectName(QStringLiteral("noteListStatusDetail"));
    m_statusDetail->setAlignment(Qt::AlignCenter);
    m_statusDetail->setWordWrap(true);
    m_statusDetail->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_statusDetail);
    m_retry = new QPushButton(m_statePage);
    m_retry->setObjectName(QStringLiteral("noteListRetry"));
    connect(m_retry, &QPushButton::clicked, this, &NoteListView::retry);
    statusRow->addWidget(m_retry, 0, Qt::AlignHCenter);
    statusRow->addStretch(2);
    m_statePage->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_statePage, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        showContextMenu({}, m_statePage->mapToGlobal(at));
    });
    m_bodyStack->addWidget(m_statePage);
    m_pullRefresh->watch(m_statePage);
    bodyLayout->addLayout(m_bodyStack, 1);
    m_openGesture = new LeftFlingOpenEditorWrapper(m_container, body, m_search, this);
}

void NoteListView::buildFloatingButton() {
    // The narrow window has no header, so its "+" floats over the rows.
    m_fab = new QToolButton(this);
    m_fab->setObjectName(QStringLiteral("noteListNewNoteFab"));
    m_fab->setText(QStringLiteral("+"));
    m_fab->setFixedSize(56, 56);
    {
        const AppTheme& theme = AppTheme::current();
        QFont plus = m_fab->font();
        plus = scaledFont(plus, 1.8);
        m_fab->setFont(plus);
        m_fab->setStyleSheet(QStringLiteral("#noteListNewNoteFab { background: %1; color: %2; "
                                            "border: none; border-radius: 28px; }"
                                            "#noteListNewNoteFab:pressed { background: %3; }")
                                 .arg(cssColor(theme.colors.primaryContainer.isValid()
                                                   ? theme.colors.primaryContainer
                                                   : theme.colors.primary),
                                      cssColor(theme.colors.onPrimaryContainer.isValid()
                                                   ? theme.colors.onPrimaryContainer
                                                   : theme.colors.onPrimary),
                                      cssColor(theme.colors.primary)));
        auto* shadow = new QGraphicsDropShadowEffect(m_fab);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        shadow->setColor(withOpacity(theme.colors.shadow.isValid() ? theme.colors.shadow
                                                                   : QColor(Qt::black),
                                     0.35));
        m_fab->setGraphicsEffect(shadow);
    }
    connect(m_fab, &QToolButton::clicked, this, [this] {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("app.cmd.create_note"), QPointer<QWidget>(this));
    });
    m_fab->hide();
}

void NoteListView::connectListInteractions() {
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        showContextMenu(m_list->indexAt(at), m_list->viewport()->mapToGlobal(at));
    });
    m_headerBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_headerBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        showContextMenu({}, m_headerBar->mapToGlobal(at));
    });
    // Reloads the list from the first page.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr,
                                  Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &NoteListView::refreshList);

    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setObjectName(QStringLiteral("noteListLongPressTimer"));
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, &NoteListView::onLongPress);
    connect(m_list, &QListView::clicked, this, &NoteListView::openRow);
    connect(m_list, &QListView::activated, this, &NoteListView::openRow);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &NoteListView::scheduleLoadCheck);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &NoteListView::scheduleLoadCheck);
}

void NoteListView::listenToState() {
    m_container.listen(noteListProvider, this,
                       [this](const NoteListState&, const NoteListState& next) {
                           onListChanged(next);
                       });
    m_container.listen(filterStateProvider, this,
                       [this](const FilterState&, const FilterState& next) {
                           // The search goes on in the new view, except in the trash, which
                           // is not searched: there the field is emptied.
                           if (next.type() == FilterType::trash) {
                               m_searchDebounce->stop();
                               const QSignalBlocker quiet(m_search);
                               m_search->clear();
                           }
                           setHighlight(-1);
                           // Notes picked in the old view are no longer shown; a bulk action
                           // must not reach them unseen.
                           m_container.read(noteSelectionModeProvider).disable();
                           m_container.read(selectedNoteIdsProvider).clear();
                           m_selectionAnchorId.clear();
                           updateSelectionToolbar();
                           updateHeader();
                           updateRowContext();
                           updateFloatingButton();
                       });
    // Any part of the application may ask for the search field (a command does).
    m_container.listen(noteListSearchFocusRequestProvider, this, [this](const int&, const int&) {
        if (!isVisible() || !m_search->isEnabled())
            return;
        m_search->setFocus(Qt::ShortcutFocusReason);
        QPointer<QLineEdit> field(m_search);
        QTimer::singleShot(0, this, [field] {
            if (field)
                field->selectAll();
        });
    });
    m_container.listen(noteSelectionModeProvider, this, [this](const bool&, const bool& on) {
        // Searching while picking notes would change the rows being picked.
        m_search->setEnabled(!on);
        updateHeaderMode();
        updateFloatingButton();
        if (on)
            setHighlight(-1);
        updateSelectionToolbar();
        m_list->viewport()->update();
    });
    m_container.listen(selectedNoteIdsProvider, this,
                       [this](const QStringList&, const QStringList& ids) {
                           m_delegate->setSelectedIds(ids);
                           updateSelectionToolbar();
                           updateSelectionHeader();
                           m_list->viewport()->update();
                       });
    m_delegate->setSelectedIds(m_container.read(selectedNoteIdsProvider).state());
    // The open note's row is tinted.
    m_container.listen(openedNoteIdProvider, this,
                       [this](const std::optional<QString>&, const std::optional<QString>& id) {
                           m_delegate->setOpenedId(id.value_or(QString()));
                           m_list->viewport()->update();
                       });
    m_delegate->setOpenedId(m_container.read(openedNoteIdProvider).state().value_or(QString()));
    // The title names a space: it follows the spaces' ids, names and order, which a quiet reload
    // changes without passing through loading; the counts do not matter to it.
    m_container.select(
        spaceListNotifierProvider, this,
        [](const AsyncValue<SpaceListWithCountOut>& spaces) {
            QStringList named;
            if (const SpaceListWithCountOut* list = spaces.value())
                for (const SpaceItemWithCount& item : list->spaces)
                    named << item.space.id << item.space.name;
            return named;
        },
        [this](const auto&, const auto&) { updateHeader(); });
}

NoteListView::DeleteConfirmer NoteListView::cardDeleteConfirmer() {
    return [this](const QString& title, const QString& message, std::function<void(bool)> answer) {
        ModalConfirm::Request request;
        request.title = title;
        request.text = message;
        request.confirmLabel = tr("Delete");
        request.cancelLabel = tr("Cancel");
        request.destructive = true;
        request.objectName = QStringLiteral("noteListDeleteConfirm");
        ModalConfirm::ask(this, std::move(request), std::move(answer));
    };
}

void NoteListView::retranslateUi() {
    m_newNote->setToolTip(tr("New Note"));
    m_fab->setToolTip(tr("New Note"));
    m_clearSearch->setToolTip(tr("Clear"));
    m_search->setPlaceholderText(tr("Search notes..."));
    m_retry->setText(tr("Retry"));
    updateHeader();
    updateSelectionHeader();
}

void NoteListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        updateStatus(m_container.read(noteListProvider).state());
    } else if (event->type() == QEvent::PaletteChange) {
        applyThemeColours();
        updateHeader();
    }
}

// The drawn icons and the tag line take the theme's colours, again whenever the theme changes.
void NoteListView::applyThemeColours() {
    const QColor muted = AppTheme::current().colors.onSurfaceVariant;
    const ThemeColor icon = &AppColorScheme::onSurfaceVariant;
    if (m_navigationToggle)
        m_navigationToggle->setIcon(appIcon(AppIconKind::menu, 20, icon));
    m_newNote->setIcon(appIcon(AppIconKind::add, 20, icon));
    m_clearSearch->setIcon(appIcon(AppIconKind::close, 16, icon));
    m_tagLine->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(muted)));
}

void NoteListView::setNavigationOpen(bool open) {
    m_isNavigationOpen = open;
    if (m_navigationToggle)
        m_navigationToggle->setChecked(open);
}

void NoteListView::updateHeader() {
    const FilterState filter = m_container.read(filterStateProvider).state();
    QString title;
    switch (filter.type()) {
    case FilterType::all:
        title = tr("All Notes");
        break;
    case FilterType::inbox:
        title = tr("Inbox");
        break;
    case FilterType::trash:
        title = tr("Trash");
        break;
    case FilterType::space: {
        title = tr("Space");
        const auto& spaces = m_container.read(spaceListNotifierProvider).state();
        if (const SpaceListWithCountOut* list = spaces.value(); list && !list->spaces.isEmpty()) {
            // A space that is gone names the list after the first one, as the list then shows.
            title = list->spaces.first().space.name;
            for (const SpaceItemWithCount& item : list->spaces) {
                if (item.space.id == filter.spaceId)
                    title = item.space.name;
            }
        }
        break;
    }
    }
    m_titleText = title;
    m_title->setMaximumWidth(m_title->fontMetrics().horizontalAdvance(title) + 2);
    const auto tag = TagUtils::formatTagPath(filter.tagFullPath);
    m_tagLineText = tag && !tag->isEmpty() ? QStringLiteral("#") + *tag : QString();
    m_tagLine->setVisible(!m_tagLineText.isEmpty());
    const QColor arrowColour = AppTheme::current().colors.onSurfaceVariant;
    m_titleArrow->setPixmap(appIconPixmap(AppIconKind::arrowDropDown,
                                          m_tagLineText.isEmpty() ? 20 : 18, arrowColour));
    elideTitle();
    const bool trash = filter.isTrash();
    m_searchRow->setVisible(!trash);
    m_newNote->setVisible(!trash);
    if (m_navigationToggle)
        m_navigationToggle->setChecked(m_isNavigationOpen);
}

void NoteListView::onListChanged(const NoteListState& next) {
    QList<QString> ids;
    ids.reserve(next.items.size());
    for (const NoteItem& row : next.items)
        ids.append(row.id);
    if (m_highlight >= 0 && ids != m_shownIds) {
        // The highlight follows its note while pages are appended; any other change drops it.
        const bool appended = !m_shownIds.isEmpty() && ids.size() >= m_shownIds.size() &&
                              std::equal(m_shownIds.begin(), m_shownIds.end(), ids.begin());
        const QString id = m_highlight < m_shownIds.size() ? m_shownIds[m_highlight] : QString();
        m_highlight = appended ? int(ids.indexOf(id)) : -1;
        m_delegate->setHighlightRow(m_highlight);
    }
    m_shownIds = std::move(ids);
    syncSearchField(next);
    m_clearSearch->setVisible(next.hasSearchQuery());
    m_model->setRows(next.items, next.hasSearchQuery());
    updateSelectionHeader();
    updateStatus(next);
    scheduleLoadCheck();
}

void NoteListView::updateStatus(const NoteListState& state) {
    const AppTheme& theme = AppTheme::current();
    QString title;
    QString detail;
    bool error = false;
    if (state.loadError) {
        title = tr("Failed to load note");
        detail = state.loadErrorText();
        error = true;
    } else if (state.items.isEmpty() && !state.isLoading) {
        // What is empty, and what would fill it.
        const FilterType type = m_container.read(filterStateProvider).state().type();
        if (type == FilterType::inbox) {
            title = tr("Inbox is empty");
            detail = tr("New notes will appear here");
        } else if (type == FilterType::trash) {
            title = tr("Trash is empty");
            detail = tr("Deleted notes will appear here");
        } else if (state.hasSearchQuery()) {
            title = tr("No notes found");
            detail = tr("Try searching with different keywords");
        } else {
            title = tr("No notes");
            detail = tr("Create your first note");
        }
    }

    if (title.isEmpty()) {
        m_bodyStack->setCurrentWidget(m_list);
        // Below the last row: a spinner while a page loads, the end line once all are in.
        if (state.isLoading)
            m_list->setFooter(NoteListRowsView::Footer::loading);
        else if (state.isLoadCompleted && !state.items.isEmpty())
            m_list->setFooter(NoteListRowsView::Footer::end, noMoreText(int(state.items.size())));
        else
            m_list->setFooter(NoteListRowsView::Footer::none);
        return;
    }
    m_list->setFooter(NoteListRowsView::Footer::none);
    const QColor muted = theme.colors.onSurfaceVariant;
    m_stateIcon->setPixmap(error ? appIconPixmap(AppIconKind::errorOutline, 40, theme.colors.error)
                                 : appIconPixmap(AppIconKind::note, 64, muted));
    m_status->setText(title);
    m_status->setStyleSheet(error ? QStringLiteral("color: %1;").arg(cssColor(theme.colors.error))
                                  : QString());
    QFont titleFont = theme.font(TextRole::TitleMedium);
    m_status->setFont(titleFont);
    m_statusDetail->setFont(theme.font(TextRole::BodySmall));
    m_statusDetail->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(muted)));
    // The error's text stops after four lines.
    const QFontMetrics detailMetrics(m_statusDetail->font());
    m_statusDetail->setMaximumHeight(error ? detailMetrics.lineSpacing() * 4 + 2 : QWIDGETSIZE_MAX);
    m_statusDetail->setText(detail);
    m_retry->setVisible(error);
    m_bodyStack->setCurrentWidget(m_statePage);
}

QString NoteListView::noMoreText(int loaded) const {
    return tr("Loaded %n note(s), no more data~", nullptr, loaded);
}

void NoteListView::scheduleLoadCheck() {
    if (m_loadCheckQueued)
        return;
    m_loadCheckQueued = true;
    // After layout, so the scroll range reflects the rows just added.
    QTimer::singleShot(0, this, [this] {
        m_loadCheckQueued = false;
        loadMoreIfNeeded();
    });
}

void NoteListView::loadMoreIfNeeded() {
    const NoteListState& state = m_container.read(noteListProvider).state();
    if (state.isLoading || state.isLoadCompleted || state.loadError || state.items.isEmpty())
        return;
    if (!isVisible() || m_list->viewport()->height() <= 0)
        return;
    const QScrollBar* bar = m_list->verticalScrollBar();
    // The next page is asked for while a few screens of rows are still ahead, so scrolling
    // reaches rows that are already in memory. A first page shorter than the view has no range
    // at all; it still needs the next page.
    const int ahead = std::max(kLoadAheadPx, kLoadAheadScreens * m_list->viewport()->height());
    if (bar->maximum() - bar->value() > ahead)
        return;
    const std::optional<QString> query =
        state.hasSearchQuery() ? state.searchQuery : std::optional<QString>();
    fireAndForget(m_container.read(noteListProvider)
                      .loadNotes(m_container.read(filterStateProvider).state(), query),
                  QStringLiteral("[NoteList] next page"));
}

void NoteListView::syncSearchField(const NoteListState& state) {
    // The wide and the narrow layout each have a list over the same rows: a search run or
    // cleared in one is shown by the other's field.
    if (m_search->hasFocus() || m_searchDebounce->isActive() ||
        m_container.read(filterStateProvider).state().isTrash())
        return;
    const QString query = state.hasSearchQuery() ? *state.searchQuery : QString();
    if (m_search->text().trimmed() == query)
        return;
    const QSignalBlocker quiet(m_search);
    m_search->setText(query);
}

void NoteListView::hideEvent(QHideEvent* event) {
    // A query typed just before the layout switched is run now, so the list that takes over
    // shows it with its rows.
    if (m_searchDebounce->isActive())
        runSearch();
    QWidget::hideEvent(event);
}

void NoteListView::runSearch() {
    m_searchDebounce->stop();
    const QString text = m_search->text().trimmed();
    const NoteListState& state = m_container.read(noteListProvider).state();
    const QString current = state.hasSearchQuery() ? *state.searchQuery : QString();
    if (text == current && !state.loadError)
        return;
    setHighlight(-1);
    m_list->scrollToTop();
    fireAndForget(m_container.read(noteListProvider)
                      .refresh(m_container.read(filterStateProvider).state(),
                               text.isEmpty() ? std::optional<QString>() : text),
                  QStringLiteral("[NoteList] search"));
}

void NoteListView::retry() {
    const NoteListState& state = m_container.read(noteListProvider).state();
    const FilterState filter = m_container.read(filterStateProvider).state();
    NoteListNotifier& notes = m_container.read(noteListProvider);
    // With rows loaded only the failed page is asked for again.
    fireAndForget(state.items.isEmpty() ? notes.refresh(filter, state.searchQuery)
                                        : notes.loadNotes(filter, state.searchQuery),
                  QStringLiteral("[NoteList] retry"));
}

void NoteListView::openRow(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const QString id = index.data(NoteListModel::idRole).toString();
    SelectedNoteIdsNotifier& selected = m_container.read(selectedNoteIdsProvider);
    // The trash picks notes as every other view does, so its Restore and Delete can be reached
    // with a mouse.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrlOrMeta = mods & (Qt::ControlModifier | Qt::MetaModifier);
    if (inSelectionMode()) {
        setHighlight(-1);
        if (shift)
            selectRangeTo(index.row());
        else
            selected.toggle(id);
        m_selectionAnchorId = id;
        return;
    }
    if (shift || ctrlOrMeta) {
        setHighlight(-1);
        m_container.read(noteSelectionModeProvider).enable();
        if (shift) {
            selectRangeTo(index.row());
        } else {
            // Only the clicked note, also when another note is open.
            selected.clear();
            selected.add(id);
        }
        m_selectionAnchorId = id;
        return;
    }
    openFromClick(index.row());
}

void NoteListView::selectRangeTo(int row) {
    SelectedNoteIdsNotifier& selected = m_container.read(selectedNoteIdsProvider);
    const QString id = m_model->index(row).data(NoteListModel::idRole).toString();
    // Without an anchor of its own a range starts at the note open in the editor.
    std::optional<int> anchor = NoteListRanges::resolveAnchorIndex(m_selectionAnchorId, m_shownIds);
    if (!anchor)
        anchor = NoteListRanges::resolveAnchorIndex(
            m_container.read(openedNoteIdProvider).state().value_or(QString()), m_shownIds);
    selected.clear();
    if (!anchor) {
        selected.add(id);
        return;
    }
    for (const QString& rowId : NoteListRanges::noteIdsInInclusiveRange(*anchor, m_shownIds, row))
        selected.add(rowId);
}

void NoteListView::openFromClick(int row) {
    const bool wide = isWide();
    openAt(row, wide, false, OpenSource::pointer);
    if (wide)
        m_list->setFocus(Qt::MouseFocusReason);
}

bool NoteListView::isWide() const {
    return window()->width() >= DesktopPanelToggleRequests::kWideLayoutMinWidth;
}

bool NoteListView::inSelectionMode() const {
    return m_container.read(noteSelectionModeProvider).state();
}

void NoteListView::setHighlight(int row, bool scrollTo) {
    if (row >= m_model->rowCount())
        row = -1;
    if (row != m_highlight) {
        m_highlight = row;
        m_delegate->setHighlightRow(row);
        m_list->viewport()->update();
    }
    if (row >= 0 && scrollTo)
        m_list->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
}

int NoteListView::visibleEdgeRow(bool up) const {
    const int count = m_model->rowCount();
    return NoteListViewportIndices::visibleEdgeNoteIndex(count, up, m_list).value_or(0);
}

void NoteListView::moveHighlight(bool up) {
    const int count = m_model->rowCount();
    if (count == 0) {
        setHighlight(-1);
        return;
    }
    const int from = m_highlight;
    const int next = from < 0 ? std::clamp(visibleEdgeRow(up), 0, count - 1)
                              : std::clamp(from + (up ? -1 : 1), 0, count - 1);
    setHighlight(next);
    if (!up && from >= 0 && next == count - 1)
        requestNextPage();
}

void NoteListView::jumpToBoundary(bool up) {
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    setHighlight(up ? 0 : count - 1, false);
    QScrollBar* bar = m_list->verticalScrollBar();
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(up ? 0 : bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoteListView::requestNextPage() {
    const NoteListState& state = m_container.read(noteListProvider).state();
    if (state.isLoading || state.isLoadCompleted)
        return;
    fireAndForget(m_container.read(noteListProvider)
                      .loadNotes(m_container.read(filterStateProvider).state(),
                                 state.hasSearchQuery() ? state.searchQuery
                                                        : std::optional<QString>()),
                  QStringLiteral("[NoteList] next page"));
}

void NoteListView::openAt(int row, bool keepListHighlight, bool keepSearchFocus,
                          OpenSource source) {
    if (row < 0 || row >= m_model->rowCount() || inSelectionMode())
        return;
    const QString id = m_model->index(row).data(NoteListModel::idRole).toString();
    if (!keepSearchFocus && m_search->hasFocus())
        m_search->clearFocus();
    const bool wide = isWide();
    if ((keepListHighlight && wide) || keepSearchFocus)
        setHighlight(row, false);
    else
        setHighlight(-1);
    m_container.read(openedNoteIdProvider).setState(id);
    SelectedNoteIdsNotifier& selected = m_container.read(selectedNoteIdsProvider);
    selected.clear();
    selected.add(id);
    m_selectionAnchorId = id;
    if (wide) {
        // The wide layout opens the note without a route, so a keyboard open sends its page
        // view here; a click sends nothing.
        if (source == OpenSource::keyboard) {
            AnalyticsService& analytics = m_container.read(analyticsServiceProvider);
            analytics.trackPageView(QStringLiteral("/note"), QStringLiteral("noteDetail"));
            analytics.trackEvent(QStringLiteral("note_open"),
                                 {{QStringLiteral("source"), QStringLiteral("list")}});
        }
    } else {
        // The narrow window shows the note on its own page.
        const AppRoute route = Routes::noteDetail(id);
        m_container.read(routerProvider).go(route.location, route.extra);
    }
}

static bool modifierHeld(const QKeyEvent* key) {
    return key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

bool NoteListView::handleListKey(QKeyEvent* key) {
    if (m_search->hasFocus() || inSelectionMode() || !isWide())
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = key->key() == Qt::Key_Up;
        if (modifierHeld(key))
            jumpToBoundary(up);
        else
            moveHighlight(up);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_highlight >= 0)
            openAt(m_highlight, true, false, OpenSource::keyboard);
        return true;
    default:
        return false;
    }
}

bool NoteListView::handleSearchKey(QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = key->key() == Qt::Key_Up;
        if ((key->modifiers() & Qt::AltModifier) && !modifierHeld(key)) {
            PickerSearchQueryHistory& history = m_container.read(noteListSearchHistoryProvider);
            const std::optional<QString> query = up ? history.moveOlder() : history.moveNewer();
            if (!query) {
                history.clearCursor();
                return true;
            }
            m_search->setText(*query);
            m_search->end(false);
            runSearch();
            return true;
        }
        if (modifierHeld(key))
            jumpToBoundary(up);
        else
            moveHighlight(up);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Both Enter keys act at once instead of waiting for the pause in typing.
        if (m_highlight >= 0 && !inSelectionMode()) {
            openAt(m_highlight, false, true, OpenSource::keyboard);
        } else {
            m_container.read(noteListSearchHistoryProvider).commit(m_search->text().trimmed());
            runSearch();
        }
        return true;
    case Qt::Key_Escape:
        // Taken even when the field is empty, so Escape never leaks to whatever is behind the
        // list; the list then reloads unsearched.
        clearSearchKeepFocus();
        return true;
    default:
        return false;
    }
}

void NoteListView::elideTitle() {
    // One line each, cut with an ellipsis; the title leaves room for its arrow.
    const int room = std::max(0, m_title->width());
    m_title->setText(m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight,
                                                       std::max(room, 24)));
    m_title->setToolTip(m_titleText);
    m_tagLine->setText(m_tagLine->fontMetrics().elidedText(m_tagLineText, Qt::ElideRight,
                                                           std::max(m_tagLine->width(), 24)));
}

void NoteListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFloatingButton();
    updateHeaderMode();
    scheduleLoadCheck();
}

void NoteListView::buildSelectionHeader() {
    const AppTheme& theme = AppTheme::current();
    m_selectionHeader = new QWidget(this);
    m_selectionHeader->setObjectName(QStringLiteral("noteListSelectionHeader"));
    m_selectionHeader->setAttribute(Qt::WA_StyledBackground);
    const QColor tint = theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer
                                                                : theme.colors.primary;
    m_selectionHeader->setStyleSheet(
        QStringLiteral("#noteListSelectionHeader { background: %1; }")
            .arg(cssColor(withOpacity(tint, 0.2))));
    m_selectionHeader->setFixedHeight(int(DesktopCompactContext::workspaceToolbarHeight(theme)));
    auto* row = new QHBoxLayout(m_selectionHeader);
    row->setContentsMargins(int(DesktopCompactContext::workspaceToolbarLeadingInset(theme)), 0,
                            int(DesktopCompactContext::workspaceToolbarTrailingInset(theme)), 0);
    auto* close = new QToolButton(m_selectionHeader);
    close->setObjectName(QStringLiteral("noteListSelectionClose"));
    close->setAutoRaise(true);
    const int iconSize = int(theme.iconButton.iconSize);
    close->setIcon(appIcon(AppIconKind::close, iconSize, &AppColorScheme::onSurface));
    keepTranslated(close, [close] { close->setToolTip(tr("Close")); });
    connect(close, &QToolButton::clicked, this, [this] {
        m_container.read(noteSelectionModeProvider).disable();
        m_container.read(selectedNoteIdsProvider).clear();
    });
    row->addWidget(close);
    m_selectionCount = new QLabel(m_selectionHeader);
    m_selectionCount->setObjectName(QStringLiteral("noteListSelectionCount"));
    m_selectionCount->setFont(theme.font(TextRole::TitleMedium));
    row->addWidget(m_selectionCount, 1);
    m_selectAll = new QToolButton(m_selectionHeader);
    m_selectAll->setObjectName(QStringLiteral("noteListSelectAll"));
    m_selectAll->setAutoRaise(true);
    m_selectAll->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Decided when clicked, from the loaded rows and the selection as they are then; rows not
    // loaded yet are not selected.
    connect(m_selectAll, &QToolButton::clicked, this, [this] {
        auto& ids = m_container.read(selectedNoteIdsProvider);
        if (allLoadedSelected()) {
            ids.clear();
            return;
        }
        ids.clear();
        for (const QString& id : m_shownIds)
            ids.add(id);
    });
    row->addWidget(m_selectAll);
}

bool NoteListView::allLoadedSelected() const {
    const QStringList selected = m_container.read(selectedNoteIdsProvider).state();
    return !m_shownIds.isEmpty() && selected.size() == m_shownIds.size();
}

void NoteListView::updateSelectionHeader() {
    if (!m_selectionHeader || m_selectionHeader->isHidden())
        return;
    const AppTheme& theme = AppTheme::current();
    m_selectionCount->setText(
        QString::number(m_container.read(selectedNoteIdsProvider).state().size()));
    const bool all = allLoadedSelected();
    m_selectAll->setText(all ? tr("Clear selection") : tr("Select all"));
    m_selectAll->setIcon(appIcon(all ? AppIconKind::checkBox : AppIconKind::checkBoxOutlineBlank,
                                 20, &AppColorScheme::primary));
}

void NoteListView::updateHeaderMode() {
    // The narrow window's app bar carries the title and the selection; the list shows neither.
    const bool wide = isWide();
    const bool selection = inSelectionMode();
    m_headerBar->setVisible(wide && !selection);
    m_selectionHeader->setVisible(wide && selection);
    updateSelectionHeader();
}

bool NoteListView::eventFilter(QObject* watched, QEvent* event) {
    // The title's width is measured in its font: a new interface text size measures it again.
    if (watched == m_title && event->type() == QEvent::FontChange && m_searchRow)
        updateHeader();
    if ((watched == m_title || watched == m_tagLine) && event->type() == QEvent::Resize &&
        m_tagLine) {
        QTimer::singleShot(0, this, [self = QPointer<NoteListView>(this)] {
            if (self)
                self->elideTitle();
        });
    }
    if ((watched == m_title || watched == m_titleArrow || watched == m_tagLine) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(AppCommandPaletteBus::kSwitchSpace, QPointer<QWidget>(this));
        return true;
    }
    // The title is watched before the rest is built.
    if (!m_list || !m_search)
        return QWidget::eventFilter(watched, event);
    // A window-wide Escape shortcut must not take the key from the search field.
    if (watched == m_search && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_search && handleSearchKey(key))
            return true;
        if (watched == m_list && handleListKey(key))
            return true;
    }
    // Either losing focus drops the highlight, also to the other (Tab): the search field's
    // arrows start again from the rows in view. Another window or a popup taking the focus for
    // a while leaves it.
    if ((watched == m_search || watched == m_list) && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            setHighlight(-1);
    }
    if ((watched == m_search || watched == m_list) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The shortcut scopes learn whether note-list commands may fire; only the list that is
        // shown speaks, so a hidden second list cannot contradict it.
        const bool focused = event->type() == QEvent::FocusIn || m_list->hasFocus() ||
                             m_search->hasFocus();
        if (isVisible() || !focused)
            m_container.read(noteListKeyboardFocusProvider).setFocused(focused);
    }
    if (watched == m_list->viewport() && event->type() == QEvent::Show)
        scheduleLoadCheck();
    if (watched == m_list->viewport() && handleChipClick(event))
        return true;
    if (watched == m_list->viewport() && handleLongPressEvent(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

void NoteListView::updateFloatingButton() {
    if (!m_fab)
        return;
    const bool shown = !isWide() && !inSelectionMode() &&
                       !m_container.read(filterStateProvider).state().isTrash();
    m_fab->setVisible(shown);
    // The last row can scroll out from under the button.
    m_list->setBottomSpace(shown ? kFloatingButtonRoom : 0);
    if (shown) {
        m_fab->move(width() - m_fab->width() - 16, height() - m_fab->height() - 16);
        m_fab->raise();
    }
}

void NoteListView::updateRowContext() {
    const FilterState filter = m_container.read(filterStateProvider).state();
    m_delegate->setTrashView(filter.isTrash());
    m_delegate->setActiveTagPath(filter.tagFullPath);
    m_list->viewport()->update();
}

bool NoteListView::handleChipClick(QEvent* event) {
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!release && event->type() != QEvent::MouseButtonPress &&
        event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return false;
    const NoteItem note = index.data(NoteListModel::noteRole).value<NoteItem>();
    const NoteRowLayout layout = m_delegate->layoutFor(m_list->visualRect(index), note, m_list->font());
    for (const NoteRowLayout::Chip& chip : layout.chips) {
        if (!chip.rect.contains(at))
            continue;
        // A chip takes its own click: the row is neither opened nor picked.
        if (!release)
            return true;
        FilterStateNotifier& filter = m_container.read(filterStateProvider);
        if (!chip.isSpace)
            filter.toggleTagFilter(chip.text);
        else if (note.spaceId && !note.spaceId->isEmpty())
            filter.setSpaceFilter(note.spaceId);
        // A space name without its space has nowhere to go.
        return true;
    }
    return false;
}

bool NoteListView::handleLongPressEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_longPressFired = false;
        // A finger held on a row starts picking notes; a mouse keeps its click and drag.
        const bool touch = mouse->pointingDevice() &&
                           mouse->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (!touch || !index.isValid() || mouse->button() != Qt::LeftButton) {
            m_longPressTimer->stop();
            return false;
        }
        m_longPressId = index.data(NoteListModel::idRole).toString();
        m_longPressStart = mouse->globalPosition();
        m_longPressTimer->start();
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_longPressTimer->isActive() &&
            QLineF(mouse->globalPosition(), m_longPressStart).length() > kLongPressSlopPx)
            m_longPressTimer->stop();
        return m_longPressFired;
    }
    case QEvent::MouseButtonRelease:
        m_longPressTimer->stop();
        // The finger that picked the note lifts without also tapping it.
        return std::exchange(m_longPressFired, false);
    default:
        return false;
    }
}

void NoteListView::onLongPress() {
    if (m_longPressId.isEmpty())
        return;
    m_longPressFired = true;
    setHighlight(-1);
    const bool wasOn = inSelectionMode();
    m_container.read(noteSelectionModeProvider).enable();
    SelectedNoteIdsNotifier& selected = m_container.read(selectedNoteIdsProvider);
    if (!wasOn)
        selected.clear();
    selected.add(m_longPressId);
    m_selectionAnchorId = m_longPressId;
}

namespace {

enum class SelectionGlyph { pin, pinned, unpin, bin, restore };

// The selection toolbar's glyphs on the 24-unit icon grid, drawn in outline.
QPixmap selectionGlyph(SelectionGlyph glyph, int size, const QColor& color, qreal dpr) {
    return paintOnIconGrid(size, dpr, [&](QPainter& p) {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (glyph) {
        case SelectionGlyph::pin:
        case SelectionGlyph::pinned:
        case SelectionGlyph::unpin:
            if (glyph == SelectionGlyph::pinned)
                p.setBrush(color);
            p.drawPath(closedOutline({{7, 3}, {17, 3}, {17, 4.5}, {15.5, 4.5}, {15.5, 9.5},
                                      {18.5, 13.5}, {18.5, 15}, {5.5, 15}, {5.5, 13.5},
                                      {8.5, 9.5}, {8.5, 4.5}, {7, 4.5}}));
            p.drawLine(QPointF(12, 15), QPointF(12, 21));
            if (glyph == SelectionGlyph::unpin)
                p.drawLine(QPointF(3, 3), QPointF(21, 21));
            break;
        case SelectionGlyph::bin:
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawPolyline(QPolygonF({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}}));
            p.drawPath(closedOutline({{6, 6}, {7, 20.5}, {17, 20.5}, {18, 6}}));
            p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
            p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
            break;
        case SelectionGlyph::restore:
            // Round the clock backwards: an arc with its head at nine o'clock, and the hands.
            p.drawArc(QRectF(6, 5, 14, 14), 180 * 16, -300 * 16);
            p.drawPolyline(QPolygonF({{3.5, 9.5}, {6, 12}, {8.5, 9.5}}));
            p.drawPolyline(QPolygonF({{13, 8.5}, {13, 12}, {15.5, 13.5}}));
            break;
        }
    });
}

// The selection toolbar's surface, with a hairline along its top edge, raised over the rows
// it stands below: its shadow falls on the bottom of the list.
class SelectionToolbarSurface final : public QWidget {
public:
    explicit SelectionToolbarSurface(QWidget* parent)
        : QWidget(parent), m_shadow(new QGraphicsDropShadowEffect(this)) {
        m_shadow->setBlurRadius(16);
        m_shadow->setOffset(0, -1);
        setGraphicsEffect(m_shadow);
        applyShadowColour();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            applyShadowColour();
    }

    void paintEvent(QPaintEvent*) override {
        const AppColorScheme& colors = AppTheme::current().colors;
        QPainter painter(this);
        painter.fillRect(rect(), colors.surface);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.outlineVariant, 0.5));
        painter.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
    }

private:
    void applyShadowColour() {
        const QColor shadow = AppTheme::current().colors.shadow;
        m_shadow->setColor(withOpacity(shadow.isValid() ? shadow : QColor(Qt::black), 0.3));
    }

    QGraphicsDropShadowEffect* m_shadow;
};

QIcon selectionIcon(SelectionGlyph glyph, int size, ThemeColor color) {
    return iconWithFadedDisabled(
        [glyph, size](const QColor& c, qreal dpr) { return selectionGlyph(glyph, size, c, dpr); },
        size, color);
}

} // namespace

void NoteListView::buildSelectionToolbar() {
    m_selectionBar = new SelectionToolbarSurface(this);
    m_selectionBar->setObjectName(QStringLiteral("noteListSelectionToolbar"));
    // As tall as the list's tab bar, which it stands in for.
    m_selectionBar->setFixedHeight(int(std::lround(DesktopCompactContext::listTabBarHeight())));
    auto* bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(12, 0, 12, 0);
    const int iconSize = int(DesktopCompactContext::toolbarIconButtonStyle().iconSize) > 0
                             ? int(DesktopCompactContext::toolbarIconButtonStyle().iconSize)
                             : 24;
    // Icons with the action as tooltip; a disabled one is drawn faded.
    const auto button = [&](const char* name, const char* title, BulkAction action,
                            SelectionGlyph glyph, ThemeColor color) {
        auto* b = new QToolButton(m_selectionBar);
        b->setObjectName(QString::fromLatin1(name));
        keepTranslated(b, [b, title] {
            b->setText(tr(title));
            b->setToolTip(b->text());
            b->setAccessibleName(b->text());
        });
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(iconSize, iconSize));
        b->setIcon(selectionIcon(glyph, iconSize, color));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, action] { startBulkAction(action); });
        bar->addWidget(b, 1);
        return b;
    };
    m_pinButton = button("noteListPinSelected", QT_TR_NOOP("Pin"), BulkAction::pin,
                         SelectionGlyph::pin, &AppColorScheme::onSurfaceVariant);
    m_unpinButton = button("noteListUnpinSelected", QT_TR_NOOP("Unpin"), BulkAction::unpin,
                           SelectionGlyph::unpin, &AppColorScheme::onSurfaceVariant);
    m_deleteButton = button("noteListDeleteSelected", QT_TR_NOOP("Delete"), BulkAction::remove,
                            SelectionGlyph::bin, &AppColorScheme::error);
    m_restoreButton = button("noteListRestoreSelected", QT_TR_NOOP("Restore"),
                             BulkAction::restore, SelectionGlyph::restore,
                             &AppColorScheme::primary);
}

void NoteListView::updateSelectionToolbar() {
    const bool on = inSelectionMode();
    const bool trash = m_container.read(filterStateProvider).state().isTrash();
    const bool any = !m_container.read(selectedNoteIdsProvider).state().isEmpty();
    m_selectionBar->setVisible(on);
    m_pinButton->setVisible(!trash);
    m_unpinButton->setVisible(!trash);
    m_restoreButton->setVisible(trash);
    for (QToolButton* b : {m_pinButton, m_unpinButton, m_deleteButton, m_restoreButton})
        b->setEnabled(any);
    m_delegate->setSelectionMode(on);
}

void NoteListView::startBulkAction(BulkAction action) {
    // The notes as they stand now: the messages quote this count whatever happens meanwhile.
    const QStringList ids = m_container.read(selectedNoteIdsProvider).state();
    if (ids.isEmpty())
        return;
    if (action != BulkAction::remove) {
        fireAndForget(runBulkAction(action, ids, false, true),
                      QStringLiteral("[NoteList] bulk action"));
        return;
    }
    confirmAndDelete(ids, true);
}

void NoteListView::confirmAndDelete(const QStringList& ids, bool endsSelection) {
    const bool permanent = m_container.read(filterStateProvider).state().isTrash();
    const int n = int(ids.size());
    const QString message =
        permanent ? tr("Are you sure you want to permanently delete %n note(s)? This action "
                       "cannot be undone.",
                       nullptr, n)
                  : tr("Are you sure you want to delete %n note(s)?", nullptr, n);
    QPointer<NoteListView> self(this);
    m_confirmDelete(tr("Delete"), message, [self, ids, permanent, endsSelection](bool confirmed) {
        if (confirmed && self)
            fireAndForget(self->runBulkAction(BulkAction::remove, ids, permanent, endsSelection),
                          QStringLiteral("[NoteList] delete selected"));
    });
}

QCoro::Task<void> NoteListView::runBulkAction(BulkAction action, QStringList ids, bool permanent,
                                              bool endsSelection) {
    QPointer<NoteListView> self(this);
    ProviderContainer& container = m_container;
    const int n = int(ids.size());
    QString done;
    QString failure;
    try {
        NoteListNotifier& notes = container.read(noteListProvider);
        switch (action) {
        case BulkAction::pin:
            co_await notes.setPinnedForNotes(ids, true);
            done = tr("Pinned %n note(s)", nullptr, n);
            break;
        case BulkAction::unpin:
            co_await notes.setPinnedForNotes(ids, false);
            done = tr("Unpinned %n note(s)", nullptr, n);
            break;
        case BulkAction::restore:
            co_await notes.restoreNotes(ids);
            if (!self)
                co_return;
            // The editor beside the list keeps a restored note open, no longer as in the trash.
            co_await container.read(noteEditorActionsProvider).reopenIfRestored(ids);
            done = tr("Restored %n note(s)", nullptr, n);
            break;
        case BulkAction::remove: {
            co_await notes.deleteNotes(ids, permanent);
            if (!self)
                co_return;
            co_await self->resetWideEditorIfDeleted(ids);
            if (!self)
                co_return;
            done = permanent ? tr("Permanently deleted %n note(s)", nullptr, n)
                             : tr("Deleted %n note(s)", nullptr, n);
            break;
        }
        }
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("[NoteList] bulk action failed: "), e);
        failure = tr("The selected notes could not be changed. Try again.");
    }
    if (!self)
        co_return;
    ToastHost* toasts = ToastHost::current();
    if (!failure.isNull()) {
        if (toasts)
            toasts->showToast(failure, ToastType::Error);
        co_return;
    }
    if (toasts)
        toasts->showToast(done, ToastType::Success);
    if (!endsSelection)
        co_return;
    container.read(noteSelectionModeProvider).disable();
    container.read(selectedNoteIdsProvider).clear();
}

QCoro::Task<void> NoteListView::resetWideEditorIfDeleted(QStringList ids) {
    // On a narrow window the editor is a page of its own, which the list leaves alone.
    if (ids.isEmpty() || !isWide())
        co_return;
    const QString opened =
        m_container.read(openedNoteIdProvider).state().value_or(QString()).trimmed();
    if (opened.isEmpty())
        co_return;
    bool deleted = false;
    for (const QString& id : ids)
        deleted = deleted || id.trimmed() == opened;
    if (!deleted)
        co_return;
    // The editor beside the list must not keep showing a note that is gone.
    co_await m_container.read(noteEditorActionsProvider).clearEditorAfterOpenNoteDeleted();
}

QListView* NoteListView::listView() const {
    return m_list;
}

void NoteListView::clearSearchKeepFocus() {
    m_searchDebounce->stop();
    {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    setHighlight(-1);
    fireAndForget(m_container.read(noteListProvider)
                      .refresh(m_container.read(filterStateProvider).state(), std::nullopt),
                  QStringLiteral("[NoteList] clear search"));
    m_search->setFocus(Qt::OtherFocusReason);
}

void NoteListView::refreshList() {
    // Reloading would change the rows being picked.
    if (inSelectionMode())
        return;
    setHighlight(-1);
    fireAndForget(refreshAndReport(), QStringLiteral("[NoteList] refresh"));
}

QCoro::Task<void> NoteListView::pullRefresh() {
    if (m_search->hasFocus())
        m_search->clearFocus();
    co_await refreshAndReport();
}

QCoro::Task<void> NoteListView::refreshAndReport() {
    QPointer<NoteListView> self(this);
    ProviderContainer& container = m_container;
    const NoteListState& before = container.read(noteListProvider).state();
    const std::optional<QString> query =
        before.hasSearchQuery() ? before.searchQuery : std::optional<QString>();
    const FilterState filter = container.read(filterStateProvider).state();
    try {
        co_await container.read(noteListProvider).refresh(filter, query);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[NoteList] refresh failed:" << errorText(e);
        co_return;
    }
    if (!self)
        co_return;
    const NoteListState& after = container.read(noteListProvider).state();
    ToastHost* toasts = ToastHost::current();
    if (!after.loadError && after.items.isEmpty() && toasts)
        toasts->showToast(tr("List refreshed. No notes yet."), ToastType::Info);
}

QMenu* NoteListView::showContextMenu(const QModelIndex& index, const QPoint& globalPos) {
    const auto addRefresh = [this](QMenu* menu) {
        QAction* refresh = menu->addAction(tr("Refresh"), this, &NoteListView::refreshList);
        refresh->setObjectName(QStringLiteral("noteListRefreshAction"));
        refresh->setShortcut(QKeySequence::Refresh);
        refresh->setShortcutVisibleInContextMenu(true);
    };
    if (!index.isValid()) {
        if (inSelectionMode())
            return nullptr;
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("noteListContextMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        applyAppPopupMenuStyle(menu);
        addRefresh(menu);
        menu->popup(globalPos);
        return menu;
    }
    const QString id = index.data(NoteListModel::idRole).toString();
    const QStringList selected = m_container.read(selectedNoteIdsProvider).state();
    // A row outside the selection is acted on alone; the selection is left as it is rather
    // than dropped out of sight.
    const bool onSelection = selected.contains(id);
    const QStringList ids = onSelection ? selected : QStringList{id};
    const bool trash = m_container.read(filterStateProvider).state().isTrash();

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("noteListContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    applyAppPopupMenuStyle(menu);
    // The kit's icon-and-text rows, at the popup menu's sizes.
    const auto addItem = [menu](const QIcon& icon, const QString& label, const char* name,
                                std::optional<QColor> color, auto run) {
        IconTextMenuItemOptions options;
        options.iconColor = color;
        QWidgetAction* item = buildIconTextMenuItem(menu, icon, label, QString(), options);
        item->setObjectName(QString::fromLatin1(name));
        item->setIcon(icon);
        QObject::connect(item, &QAction::triggered, menu, run);
        menu->addAction(item);
    };
    const AppColorScheme& colors = AppTheme::current().colors;
    if (!trash) {
        // Offered by what the notes are: "Pin" while one of them is not pinned, "Unpin" while
        // one is.
        bool anyPinned = false;
        bool anyUnpinned = false;
        for (const NoteItem& row : m_model->rows()) {
            if (!ids.contains(row.id))
                continue;
            (row.pinned > 0 ? anyPinned : anyUnpinned) = true;
        }
        if (anyUnpinned || !anyPinned)
            addItem(selectionIcon(SelectionGlyph::pin, 24, &AppColorScheme::onSurface), tr("Pin"),
                    "noteListPinAction", std::nullopt, [this, ids, onSelection] {
                        fireAndForget(runBulkAction(BulkAction::pin, ids, false, onSelection),
                                      QStringLiteral("[NoteList] pin"));
                    });
        if (anyPinned)
            addItem(selectionIcon(SelectionGlyph::pinned, 24, &AppColorScheme::onSurface),
                    tr("Unpin"), "noteListUnpinAction", std::nullopt, [this, ids, onSelection] {
                        fireAndForget(runBulkAction(BulkAction::unpin, ids, false, onSelection),
                                      QStringLiteral("[NoteList] unpin"));
                    });
    } else {
        addItem(selectionIcon(SelectionGlyph::restore, 24, &AppColorScheme::primary),
                tr("Restore"), "noteListRestoreAction", colors.primary, [this, ids, onSelection] {
                    fireAndForget(runBulkAction(BulkAction::restore, ids, false, onSelection),
                                  QStringLiteral("[NoteList] restore"));
                });
    }
    addItem(selectionIcon(SelectionGlyph::bin, 24, &AppColorScheme::error), tr("Delete"),
            "noteListDeleteAction", colors.error,
            [this, ids, onSelection] { confirmAndDelete(ids, onSelection); });
    if (!inSelectionMode()) {
        menu->addSeparator();
        addRefresh(menu);
    }
    // The row the menu is for stays marked while the menu is open.
    m_delegate->setContextId(id);
    m_list->viewport()->update();
    QPointer<NoteListView> self(this);
    connect(menu, &QMenu::aboutToHide, this, [self, id] {
        if (!self || self->m_delegate->contextId() != id)
            return;
        self->m_delegate->setContextId(QString());
        self->m_list->viewport()->update();
    });
    menu->popup(globalPos);
    return menu;
}
