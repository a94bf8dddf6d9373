#include "widgets/editor/note_detail_screen.h"

#include "models/note_trash.h"
#include "widgets/editor/note_editor_header_title.h"
#include "widgets/editor/note_editor_save_button.h"

#include "analytics/analytics_service.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/router.h"
#include "providers/create_app_note.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/share_intent_processing_notifier.h"
#include "services/last_editor_session_manager.h"
#include "services/recent_opened_notes_repository.h"
#include "theme/app_theme.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/editor/note_editor_tool_icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace {

int px(double value) {
    return int(std::lround(value));
}

} // namespace

NoteDetailScreen::NoteDetailScreen(ProviderContainer& container, std::optional<QString> noteId,
                                   QString openReason, QString pageKey, QWidget* parent)
    : QWidget(parent), m_container(container), m_noteId(std::move(noteId)),
      m_openReason(std::move(openReason)), m_pageKey(std::move(pageKey)),
      m_searchIndicator(std::make_unique<NoteEditorSearchIndicatorNotifier>()) {
    setObjectName(QStringLiteral("NoteDetailScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_back = new QToolButton;
    m_back->setObjectName(QStringLiteral("noteDetailBack"));
    setAppButtonKind(m_back, AppButtonKind::Icon);
    m_back->setFocusPolicy(Qt::NoFocus);
    // The page's own back: it goes through the pop guard.
    connect(m_back, &QToolButton::clicked, this, [this] { requestPop(); });
    m_properties = new QToolButton;
    m_properties->setObjectName(QStringLiteral("noteDetailProperties"));
    setAppButtonKind(m_properties, AppButtonKind::Icon);
    m_properties->setFocusPolicy(Qt::NoFocus);
    connect(m_properties, &QToolButton::clicked, this, [this] {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("editor.cmd.toggle_properties_drawer"), this);
    });
    RoutePageAppBarOptions options;
    options.automaticallyImplyLeading = false;
    options.leading = m_back;
    // Saves, shows a running save, or opens the note's More Actions menu.
    m_saveButton = new NoteEditorSaveButton(m_container, [this](const QString& commandId) {
        m_container.read(appCommandPaletteBusProvider).dispatch(commandId, this);
    }, this);
    // The button shows and hides itself by the save state; the holder keeps it out of the bar
    // while the page loads, when the session may still hold the note shown before.
    m_saveButtonHolder = new QWidget;
    m_saveButtonHolder->setObjectName(QStringLiteral("noteDetailSaveButtonHolder"));
    auto* holderLayout = new QHBoxLayout(m_saveButtonHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(m_saveButton);
    options.actions = {m_saveButtonHolder, m_properties};
    m_appBar = buildRoutePageAppBar(QString(), std::move(options));
    m_appBar->setObjectName(QStringLiteral("noteDetailAppBar"));
    column->addWidget(m_appBar);
    // The title opens the recently opened notes.
    m_titleLabel = m_appBar->findChild<QLabel*>(QStringLiteral("routePageAppBarTitle"));
    if (m_titleLabel)
        m_titleLabel->installEventFilter(this);
    // The find session's indicator takes the title's place while it has a keyword.
    auto* titleRow = m_titleLabel && m_titleLabel->parentWidget()
                         ? qobject_cast<QBoxLayout*>(m_titleLabel->parentWidget()->layout())
                         : nullptr;
    if (titleRow && titleRow->indexOf(m_titleLabel) >= 0) {
        auto dispatch = [this](const char* commandId) {
            return [this, commandId] {
                m_container.read(appCommandPaletteBusProvider)
                    .dispatch(QLatin1String(commandId), this);
            };
        };
        m_searchTitle = new NoteEditorSearchIndicatorTitle(
            {.onClear = dispatch("editor.cmd.clear_find_results"),
             .onOpenFindReplace = dispatch("editor.cmd.find_replace"),
             .onPrevious = dispatch("editor.cmd.search_previous_match"),
             .onNext = dispatch("editor.cmd.search_next_match")},
            std::nullopt, m_titleLabel->parentWidget());
        m_searchTitle->hide();
        titleRow->insertWidget(titleRow->indexOf(m_titleLabel) + 1, m_searchTitle, 1);
        m_titleArrow = makeHeaderTitleArrow(m_titleLabel->parentWidget());
        m_titleArrow->installEventFilter(this);
        m_titleArrow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The arrow sits right after the text: the title keeps its own width.
        m_titleLabel->setSizePolicy(QSizePolicy::Maximum, m_titleLabel->sizePolicy().verticalPolicy());
        titleRow->setStretchFactor(m_titleLabel, 0);
        titleRow->insertWidget(titleRow->indexOf(m_titleLabel) + 1, m_titleArrow, 1);
    }

    m_body = new QStackedWidget(this);
    m_loadingBody = new QWidget(m_body);
    m_loadingBody->setObjectName(QStringLiteral("noteDetailLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loadingBody);
    m_loadingRing = new ProgressRing(36, 4, m_loadingBody);
    m_loadingRing->setObjectName(QStringLiteral("noteDetailLoadingRing"));
    loadingLayout->addWidget(m_loadingRing, 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingBody);
    column->addWidget(m_body, 1);

    auto* back = new QShortcut(QKeySequence::Back, this);
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] { requestPop(); });

    // What the app bar shows of the open note.
    m_container.select(
        noteEditorProvider, this,
        [](const NoteEditorState& state) {
            return std::tuple(state.noteDetail ? state.noteDetail->title : QString(),
                              state.noteDetail.has_value(),
                              state.noteDetail && isNoteInTrash(state.noteDetail->deletedAt));
        },
        [this](const auto&, const auto&) { updateAppBar(); });
    m_container.select(
        routerProvider, this, [](const RouterLocation& where) { return where; },
        [this](const auto&, const auto&) { onRouterChanged(); });

    m_searchIndicator->addListener(this, [this] { updateAppBar(); });
    showLoading(true);
    scheduleApply();
}

NoteDetailScreen::~NoteDetailScreen() = default;

QString NoteDetailScreen::title() const {
    return m_appBar->title();
}

void NoteDetailScreen::setRouteInputs(std::optional<QString> noteId, QString openReason) {
    if (noteId == m_noteId && openReason == m_openReason)
        return;
    m_noteId = std::move(noteId);
    m_openReason = std::move(openReason);
    // No second progress indicator while shared content is being processed.
    showLoading(!m_container.read(shareIntentProcessingProvider).state().busy);
    m_uiRestoreRequest.reset();
    scheduleApply();
}

void NoteDetailScreen::scheduleApply() {
    if (m_applyScheduled)
        return;
    m_applyScheduled = true;
    // After the page's first frame.
    QPointer<NoteDetailScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_applyScheduled = false;
        fireAndForget(self->applyRouteNoteId(self->m_noteId, self->m_openReason),
                      QStringLiteral("[NOTE] note page"));
    });
}

QCoro::Task<void> NoteDetailScreen::applyRouteNoteId(std::optional<QString> noteId,
                                                     QString openReason) {
    QPointer<NoteDetailScreen> self(this);
    // The page and its container may go while a step is awaited (the window closes): every
    // step after a wait checks that the container is still there.
    QPointer<ProviderContainer> container(&m_container);
    auto gone = [&container] { return !container || container->isTearingDown(); };
    const QString source = AnalyticsService::mapOpenReasonSource(openReason);
    std::exception_ptr failure;
    try {
        if (!noteId) {
            co_await CreateAppNote::startOnNewNotePage(*container, openReason);
        } else {
            const QString id = *noteId;
            container->read(openedNoteIdProvider).setState(id);
            co_await container->read(lastEditorSessionProvider).setLastEditor(id);
            if (gone())
                co_return;
            // A failure shows through the open-note state.
            co_await container->read(noteEditorProvider).loadNote(id);
            if (gone())
                co_return;
            co_await RecentOpenedNotesRepository::waitForPendingIo();
            if (gone())
                co_return;
            auto& recent = container->read(recentOpenedNotesProvider);
            co_await recent.refresh();
            if (gone())
                co_return;
            std::optional<EditorUiState> saved;
            for (const RecentOpenedNote& entry : recent.state())
                if (entry.noteId == id) {
                    saved = entry.editorState;
                    break;
                }
            if (self) {
                const int generation = ++self->m_restoreGeneration;
                self->m_uiRestoreRequest = EditorUiRestoreRequest{id, openReason, generation, saved};
                appLog().debug(QStringLiteral("[restore] request noteId=%1 reason=%2 gen=%3")
                                   .arg(id, openReason)
                                   .arg(generation));
                if (self->m_editorScreen)
                    self->m_editorScreen->setUiRestoreRequest(self->m_uiRestoreRequest);
            }
            container->read(analyticsServiceProvider)
                .trackEvent(QStringLiteral("note_open"), {{QStringLiteral("source"), source}});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Inputs that changed meanwhile have their own run.
    if (self && noteId == self->m_noteId && openReason == self->m_openReason)
        self->showLoading(false);
    if (failure)
        std::rethrow_exception(failure);
}

void NoteDetailScreen::showLoading(bool loading) {
    m_isLoading = loading;
    if (!loading && !m_editorScreen) {
        NoteEditorScreen::Options options;
        options.searchIndicator = m_searchIndicator.get();
        options.hostedByRoute = true;
        options.routeNoteId = m_noteId;
        options.editorStateProvider = &m_editorStateProvider;
        options.uiRestoreRequest = m_uiRestoreRequest;
        m_editorScreen = new NoteEditorScreen(m_container, std::move(options), m_body);
        m_body->addWidget(m_editorScreen);
    }
    m_body->setCurrentWidget(loading || !m_editorScreen ? m_loadingBody
                                                        : static_cast<QWidget*>(m_editorScreen));
    // The page is there to write in: typing goes to the note at once.
    if (!loading && m_editorScreen && isVisible())
        m_editorScreen->requestEditorFocus();
    updateAppBar();
}

void NoteDetailScreen::updateAppBar() {
    const AppTheme& theme = AppTheme::current();
    const int iconSize = px(theme.iconButton.iconSize);
    const int size = px(theme.iconButton.size);
    if (m_loadingRing)
        m_loadingRing->setColor(theme.colors.primary);
    m_back->setIcon(appIcon(AppIconKind::arrowBack, iconSize, &AppColorScheme::onSurface));
    m_back->setFixedSize(size, size);
    m_back->setIconSize(QSize(iconSize, iconSize));
    const QString backText = tr("Back");
    m_back->setToolTip(backText);
    m_back->setAccessibleName(backText);
    m_properties->setIcon(
        noteEditorToolIcon(NoteEditorToolIcon::infoOutlined, iconSize, &AppColorScheme::onSurface));
    m_properties->setFixedSize(size, size);
    m_properties->setIconSize(QSize(iconSize, iconSize));
    const QString propertiesText = tr("Properties");
    m_properties->setToolTip(propertiesText);
    m_properties->setAccessibleName(propertiesText);

    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    const QString keyword =
        m_searchIndicator->state().isActive() ? m_searchIndicator->state().keyword.trimmed()
                                              : QString();
    QString title;
    QString counter;
    if (!keyword.isEmpty()) {
        const NoteEditorContent* content = m_editorScreen ? m_editorScreen->content() : nullptr;
        const std::optional<int> current =
            content ? content->findSelectedSearchMatchIndex(m_searchIndicator->state().matches)
                    : std::nullopt;
        counter = formatSearchMatchCounter(m_searchIndicator->state(), current);
        title = QStringLiteral("\u201C%1\u201D  %2").arg(keyword, counter);
    } else {
        title = noteEditorHeaderTitleText(!m_noteId && !state.noteDetailId,
                                          state.noteDetail &&
                                              isNoteInTrash(state.noteDetail->deletedAt));
    }
    if (m_appBar->title() != title)
        m_appBar->setTitle(title);
    if (m_searchTitle) {
        m_titleLabel->setVisible(keyword.isEmpty());
        m_searchTitle->setVisible(!keyword.isEmpty());
        if (!keyword.isEmpty())
            m_searchTitle->setSession(m_searchIndicator->state(), counter);
    }
    // While a search keyword is shown there is no back button.
    m_back->setVisible(keyword.isEmpty());
    if (m_titleLabel) {
        const bool deleted = state.noteDetail && isNoteInTrash(state.noteDetail->deletedAt);
        applyHeaderTitleDeleted(m_titleLabel, m_titleArrow, deleted);
        if (!titleOpensRecentNotes())
            m_titleLabel->unsetCursor();
    }
    // No actions while the page loads its note.
    m_saveButtonHolder->setVisible(!m_isLoading);
    m_properties->setVisible(!m_isLoading && state.noteDetail.has_value());
}

bool NoteDetailScreen::requestPop() {
    // The pop guard: an open properties drawer closes first and the page stays.
    if (m_container.read(m_editorStateProvider).state().isPropertiesDrawerOpen) {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("editor.cmd.toggle_properties_drawer"), this);
        return false;
    }
    Router& router = m_container.read(routerProvider);
    if (router.canPop())
        router.pop();
    else
        router.go(Routes::home());
    return true;
}

void NoteDetailScreen::onRouterChanged() {
    if (m_left || m_pageKey.isEmpty())
        return;
    for (const RouterPage& page : m_container.read(routerProvider).pages())
        if (page.key == m_pageKey)
            return;
    m_left = true;
    onRoutePopConfirmed();
}

void NoteDetailScreen::onRoutePopConfirmed() {
    const QString opened =
        m_container.read(openedNoteIdProvider).state().value_or(QString()).trimmed();
    // The window became wide: the wide layout's editor takes the note over.
    const bool preserve = window()->width() >= DesktopPanelToggleRequests::kWideLayoutMinWidth &&
                          !opened.isEmpty();
    // Another note's page took this one's place.
    const bool replaced = Routes::isNoteDetail(m_container.read(routerProvider).location());
    const EditorLeaveIntent intent = preserve   ? EditorLeaveIntent::layoutHandoff
                                     : replaced ? EditorLeaveIntent::switchNote
                                                : EditorLeaveIntent::leaveToList;
    // The editor saves what was typed and its view state, and for the list ends the session
    // that a next start would resume.
    if (NoteEditorContent* content = m_editorScreen ? m_editorScreen->content() : nullptr)
        content->captureAndScheduleLeavePersist(intent);
    else if (intent == EditorLeaveIntent::leaveToList)
        fireAndForget(m_container.read(lastEditorSessionProvider).clear(),
                      QStringLiteral("clear last editor"));
    if (preserve)
        m_container.read(layoutHandoffRestoreTickProvider).bump();
}

bool NoteDetailScreen::titleOpensRecentNotes() const {
    // Not for a note in the trash, nor while the title shows a search keyword.
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    const bool deleted = state.noteDetail && isNoteInTrash(state.noteDetail->deletedAt);
    return !deleted && !m_searchIndicator->state().isActive();
}

bool NoteDetailScreen::eventFilter(QObject* watched, QEvent* event) {
    const auto* label = qobject_cast<const QWidget*>(watched);
    if ((watched == m_titleLabel || (m_titleArrow && watched == m_titleArrow)) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) &&
        titleOpensRecentNotes()) {
        m_container.read(appCommandPaletteBusProvider)
            .dispatch(QStringLiteral("editor.cmd.open_recent_notes"), this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NoteDetailScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAppBar();
}

void NoteDetailScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        updateAppBar();
}

void NoteDetailScreen::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        requestPop();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
