#include "widgets/editor/note_editor_content.h"

#include "analytics/analytics_service.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/async_task.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/open_chosen_note.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/assets/asset_upload_service.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/external_keyboard_service.h"
#include "services/repositories/markdown_analysis_repository.h"
#include "theme/app_theme.h"
#include "utils/keyboard_state_manager.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/down_fling_hide_keyboard.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/common/keep_translated.h"
#include "widgets/editor/assets/note_editor_asset_insert_service.h"
#include "widgets/editor/document/note_document.h"
#include "widgets/editor/document/note_save_session.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_code_theme.h"
#include "widgets/editor/note_editor_default_parts.h"
#include "widgets/editor/keyboard_toolbar/note_editor_keyboard_toolbars.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"
#include "widgets/editor/note_editor_preview_scroll_sync.h"
#include "widgets/editor/note_editor_ui_persistence.h"
#include "widgets/editor/note_editor_view_padding_observer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPreviewButtonSize = 56;
constexpr int kPreviewButtonInset = 24;
// The horizontal padding around the body editor.
constexpr int kBodyPadding = 2;

QIcon eyeIcon(const QColor& colour) {
    return QIcon(paintOnIconGrid(24, 2, [&](QPainter& painter) {
        painter.setPen(QPen(colour, 2));
        QPainterPath outline;
        outline.moveTo(2, 12);
        outline.quadTo(12, 2, 22, 12);
        outline.quadTo(12, 22, 2, 12);
        painter.drawPath(outline);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(12, 12), 3.5, 3.5);
    }));
}

QCoro::Task<bool> scheduleOn(std::shared_ptr<NoteEditorUiRestoreSchedulerPart> scheduler,
                             QString noteId, QString reason) {
    co_return co_await scheduler->schedule(noteId, reason);
}

QCoro::Task<bool> ready(bool value) {
    co_return value;
}

// A part's work that nobody awaits may outlive the editor: the part lives until it ends.
QCoro::Task<void> keepingAlive(std::shared_ptr<void> part, QCoro::Task<void> work) {
    co_await std::move(work);
}
QCoro::Task<bool> keepingAlive(std::shared_ptr<void> part, QCoro::Task<bool> work) {
    co_return co_await std::move(work);
}

MarkdownEditor::Services editorServices(ProviderContainer& container) {
    MarkdownEditor::Services services{nullptr, &container.read(analyticsServiceProvider),
                                      &container.read(highlightThemesProvider)};
    try {
        services.analysis = &container.read(markdownAnalysisRepositoryProvider);
    } catch (const std::exception&) {
        // Built before the core library is ready (only tests of the shell do): the editor
        // still edits, painting plain text.
        services.analysis = nullptr;
    }
    return services;
}

} // namespace

// The inputs a rebuild by the host compares.
struct NoteEditorContent::Snapshot {
    NoteEditorState noteState;
    // The open-note session the state belongs to: a note that gets its id on its first save
    // stays in the same session.
    quint64 sessionEpoch = 0;
    // The note the session is opening or holds; ahead of `noteId` while a load is under way.
    std::optional<QString> sessionNoteId;
    std::optional<QString> noteId;
    bool isNewNote = false;
    const EditorStateProvider* editorStateProvider = nullptr;
    std::optional<EditorUiRestoreRequest> uiRestoreRequest;
};

NoteEditorContent::NoteEditorContent(ProviderContainer& container, std::optional<QString> noteId,
                                     bool isNewNote, bool hostedByRoute,
                                     std::optional<EditorUiRestoreRequest> uiRestoreRequest,
                                     QWidget* parent)
    : NoteEditorContent(container, std::move(noteId), isNewNote, hostedByRoute,
                        std::move(uiRestoreRequest), HostLinks{}, parent) {}

NoteEditorContent::NoteEditorContent(ProviderContainer& container, std::optional<QString> noteId,
                                     bool isNewNote, bool hostedByRoute,
                                     std::optional<EditorUiRestoreRequest> uiRestoreRequest,
                                     HostLinks links, QWidget* parent)
    : QWidget(parent), m_container(container), m_hostedByRoute(hostedByRoute),
      m_noteId(std::move(noteId)), m_isNewNote(isNewNote),
      m_uiRestoreRequest(std::move(uiRestoreRequest)) {
    setObjectName(QStringLiteral("NoteEditorContent"));
    fillDefaultEditorParts(links.parts);
    if (links.editorStateProvider) {
        m_editorStateProvider = links.editorStateProvider;
    } else {
        m_ownEditorStateProvider = std::make_unique<EditorStateProvider>();
        m_editorStateProvider = m_ownEditorStateProvider.get();
    }

    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    m_boundNoteId = m_noteId;
    if (links.trace)
        connect(this, &NoteEditorContent::partTraced, this, std::move(links.trace));
    assemble(state.title, state.content, m_uiRestoreRequest, std::move(links.parts));

    // The soft keyboard's phases go to the keyboard toolbar state.
    KeyboardStateManager::Callbacks keyboard;
    keyboard.onStart = [this](const KeyboardStateEvent& e) {
        if (m_toolbarNotifier && m_mounted)
            m_toolbarNotifier->onKeyboardStateStart(e);
    };
    keyboard.onChange = [this](const KeyboardStateEvent& e) {
        if (m_toolbarNotifier && m_mounted)
            m_toolbarNotifier->onKeyboardStateChange(e);
    };
    keyboard.onEnd = [this](const KeyboardStateEvent& e) { onKeyboardStateEnd(e); };
    keyboard.onRebuild = [this](const KeyboardStateEvent& e) {
        if (m_toolbarNotifier && m_mounted)
            m_toolbarNotifier->onKeyboardStateChange(e);
        rebuild();
    };
    m_keyboardState = std::make_unique<KeyboardStateManager>(
        std::move(keyboard), KeyboardStateManager::kEditorSettleDelayMs,
        links.keyboardSettleTimer ? links.keyboardSettleTimer() : nullptr);
    m_keyboardState->observePlatformKeyboard();
    // The column's window metrics (the layout diagnostics announce themselves once).
    new NoteEditorViewPaddingMetricsObserver(this);

    NoteBodyEditor* body = editor();
    keepTranslated(this, [body] { body->setPlaceholderText(tr("Title and body…")); });
    body->document()->setDocumentMargin(0);
    body->initCodeTheme(cachedNoteEditorCodeThemeLight(), cachedNoteEditorCodeThemeDark());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_formattingSlot = new QWidget(this);
    m_formattingSlot->setObjectName(QStringLiteral("formattingToolbarSlot"));
    new QVBoxLayout(m_formattingSlot);
    m_formattingSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_formattingSlot->hide();
    layout->addWidget(m_formattingSlot);

    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("noteEditorCodeRoot"));
    auto* areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(kBodyPadding, 0, kBodyPadding, 0);
    // A quick downward fling of a finger over the text puts the soft keyboard and its
    // toolbars away; mouse drags select text as usual.
    auto* fling = new DownFlingHideKeyboard(body, [this] {
        if (m_toolbarNotifier)
            m_toolbarNotifier->closeToolbar();
    });
    fling->setObjectName(QStringLiteral("editorDownFling"));
    areaLayout->addWidget(fling);
    HorizontalEdgeDrawerScaffold::Options drawer;
    drawer.edgeDragWidth = [](double windowWidth) {
        return windowWidth < kWideWindowWidth ? kDrawerEdgeFraction * windowWidth : 0.0;
    };
    drawer.animationDurationMs = 250;
    drawer.animationCurve = QEasingCurve(QEasingCurve::OutCubic);
    drawer.scrimColor = QColor(0, 0, 0, 138);
    drawer.onControllerCreated = [this](std::shared_ptr<HorizontalEdgeDrawerController> c) {
        m_drawerController = std::move(c);
    };
    drawer.onRightDrawerOpenChanged = [this](bool open) {
        m_container.read(*m_editorStateProvider).setPropertiesDrawerOpen(open);
    };
    m_scaffold = new HorizontalEdgeDrawerScaffold(area, nullptr, std::move(drawer), this);
    layout->addWidget(m_scaffold, 1);

    m_keyboardSlot = new QWidget(this);
    m_keyboardSlot->setObjectName(QStringLiteral("keyboardToolbarSlot"));
    new QVBoxLayout(m_keyboardSlot);
    m_keyboardSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_keyboardSlot->hide();
    layout->addWidget(m_keyboardSlot);

    // The keyboard toolbars come only once a soft keyboard (or a panel) asks for them.
    if (auto* notifier = dynamic_cast<NoteEditorToolbarNotifier*>(m_toolbarNotifier.get()))
        connect(notifier, &NoteEditorToolbarNotifier::changed, this, [this, notifier] {
            if (!m_keyboardToolbars && notifier->hasAnyToolbar())
                ensureKeyboardToolbarHost();
            if (m_keyboardToolbars && notifier->isEditorFocused())
                m_keyboardToolbars->onEditorFocused();
        });

    m_previewButton = new QToolButton(this);
    m_previewButton->setObjectName(QStringLiteral("editorPreviewButton"));
    keepTranslated(m_previewButton,
                   [button = m_previewButton] { button->setToolTip(tr("Preview")); });
    m_previewButton->setFixedSize(kPreviewButtonSize, kPreviewButtonSize);
    m_previewButton->setIconSize(QSize(24, 24));
    m_previewButton->hide();
    connect(m_previewButton, &QToolButton::clicked, this, [this] {
        if (m_commandPaletteDelegate)
            m_commandPaletteDelegate->dispatchCommand(QStringLiteral("editor.cmd.open_preview"));
        else
            emit previewRequested();
    });

    // The editor font size setting sizes the text; the system's text scale does not.
    m_container.select(
        noteEditorFontSizeProvider, this, [](int size) { return size; },
        [this](int, int) { applyFontSize(); });
    applyFontSize();
    // A jump asked for through the editor state (the outline): caret there, line at the top.
    m_container.listen(
        *m_editorStateProvider, this, [this](const EditorStateData&, const EditorStateData& next) {
            if (!m_mounted || !next.dispatchScrollIntoView)
                return;
            if (next.cursorOffset)
                editor()->setSelection(LinearSelection::caret(
                    std::clamp(*next.cursorOffset, 0, int(editor()->text().size()))));
            scrollCursorIntoView(true);
        });

    // The view state is saved when the application goes to the background.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (m_persistence)
                    m_persistence->handleAppLifecycleState(state);
            });

    // Every open editor saves on quit; each takes out only its own hook.
    m_exitHook = m_container.read(desktopEditorExitPersistenceProvider).setPersistHook([this] {
        return m_saveSession->persistOnExitRequested();
    });

    m_lastSnapshot = std::make_unique<Snapshot>(snapshot());
    applyReadOnly();
    rebuild();
}

NoteEditorContent::~NoteEditorContent() {
    // The toolbars point into the editor's parts; they go first.
    m_keyboardToolbars.reset();
    if (!m_container.isTearingDown())
        m_container.read(desktopEditorExitPersistenceProvider).clearPersistHook(m_exitHook);
    m_saveSession->handleDeactivate();
    dispose();
}

void NoteEditorContent::dispose() {
    m_saveSession->handleDispose();
    disposeParts();
}

NoteBodyEditor* NoteEditorContent::editor() const {
    return m_editor;
}

EditorCommandManager& NoteEditorContent::commands() const {
    return *m_commandManager;
}

NoteEditorContent::Snapshot NoteEditorContent::snapshot() const {
    auto& session = m_container.read(noteEditorProvider);
    Snapshot s;
    s.noteState = session.state();
    s.sessionEpoch = session.sessionEpoch();
    s.sessionNoteId = session.currentNoteId();
    s.noteId = m_noteId;
    s.isNewNote = m_isNewNote;
    s.editorStateProvider = m_editorStateProvider;
    s.uiRestoreRequest = m_uiRestoreRequest;
    return s;
}

void NoteEditorContent::update(std::optional<QString> noteId, bool isNewNote,
                               std::optional<EditorUiRestoreRequest> uiRestoreRequest) {
    m_noteId = std::move(noteId);
    m_isNewNote = isNewNote;
    m_uiRestoreRequest = std::move(uiRestoreRequest);
    auto next = std::make_unique<Snapshot>(snapshot());
    const std::unique_ptr<Snapshot> old = std::move(m_lastSnapshot);
    m_lastSnapshot = std::move(next);
    // Read-only first: a note put into the trash takes no edit from here on.
    applyReadOnly();
    followHost(*old, *m_lastSnapshot);
    if (m_keyboardToolbars && old->sessionEpoch != m_lastSnapshot->sessionEpoch)
        m_keyboardToolbars->onNoteSessionStart(editor()->text());
    rebuild();
}

void NoteEditorContent::applyReadOnly() {
    auto& session = m_container.read(noteEditorProvider);
    const NoteEditorState& state = session.state();
    // A note in the trash is read-only until it is restored.
    editor()->setReadOnly(state.noteDetail && state.noteDetail->deletedAt.has_value() &&
                          state.noteDetailId == session.currentNoteId());
}

void NoteEditorContent::applyFontSize() {
    const int size = m_container.read(noteEditorFontSizeProvider).state();
    editor()->setTypeScale(NoteEditorTypeScale::fromFontSize(size));
}

bool NoteEditorContent::isNarrow() const {
    return window()->width() < kWideWindowWidth;
}

void NoteEditorContent::rebuild() {
    // Also reached while the view is still being built.
    if (!m_mounted || !m_scaffold)
        return;
    const bool narrow = isNarrow();
    // The properties live in the drawer of narrow windows only.
    if (narrow && !m_scaffold->rightDrawer()) {
        QWidget* panel = m_propertiesPanelFactory ? m_propertiesPanelFactory() : nullptr;
        if (!panel) {
            auto* seam = new QLabel(tr("Properties"));
            seam->setObjectName(QStringLiteral("notePropertiesPanelSeam"));
            seam->setAlignment(Qt::AlignCenter);
            panel = seam;
        }
        m_scaffold->setRightDrawer(panel);
    } else if (!narrow && m_scaffold->rightDrawer()) {
        // The drawer goes with its panel; a narrow window makes a new one.
        m_scaffold->setRightDrawer(nullptr);
    }
    const bool keyboardToolbarUp = this->keyboardToolbarUp();
    const bool stored = m_container.read(noteEditorProvider).state().noteDetail.has_value();
    m_previewButton->setVisible(narrow && stored && !keyboardToolbarUp);
    if (m_previewButton->isVisibleTo(this)) {
        m_previewButton->setIcon(eyeIcon(palette().color(QPalette::ButtonText)));
        placePreviewButton();
        m_previewButton->raise();
    }
}

bool NoteEditorContent::previewButtonVisible() const {
    return m_previewButton->isVisibleTo(const_cast<NoteEditorContent*>(this));
}

void NoteEditorContent::placePreviewButton() {
    m_previewButton->move(width() - kPreviewButtonInset - m_previewButton->width(),
                          height() - kPreviewButtonInset - m_previewButton->height() -
                              (keyboardToolbarUp() ? m_keyboardSlot->height() : 0));
}

void NoteEditorContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rebuild();
    placePreviewButton();
}

void NoteEditorContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
    if (!std::exchange(m_textReplacedWhileHidden, false) || !m_mounted)
        return;
    // The caret is where replacing the text left it: the view the other editor saved comes
    // back instead.
    if (const auto id = trimmedNoteId(m_boundNoteId)) {
        if (m_persistence)
            m_persistence->expectRestore();
        fireAndForget(scheduleRestoreUiState(*id, QStringLiteral("layout_handoff")),
                      QStringLiteral("[NOTE] restore editor view state"));
    }
}

void NoteEditorContent::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Its last view is the one the note's page, or the other layout's editor, opens with.
    if (event->spontaneous() || !m_mounted || !m_persistence || m_container.isTearingDown() ||
        !trimmedNoteId(m_boundNoteId))
        return;
    fireAndForget(
        keepingAlive(m_persistence, m_persistence->persistUiState(QStringLiteral("hidden"))),
        QStringLiteral("[NOTE] editor view state"));
}

bool NoteEditorContent::isShownInWindow() const {
    return isWindow() || isVisibleTo(window());
}

bool NoteEditorContent::isAwaitingViewRestore() const {
    return m_mounted && m_persistence && m_persistence->isAwaitingRestore();
}

void NoteEditorContent::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void NoteEditorContent::setFormattingToolbar(QWidget* toolbar) {
    QLayout* slot = m_formattingSlot->layout();
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (toolbar)
        slot->addWidget(toolbar);
    m_formattingSlot->setVisible(toolbar != nullptr);
}

void NoteEditorContent::setKeyboardToolbar(QWidget* toolbar) {
    QLayout* slot = m_keyboardSlot->layout();
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (toolbar)
        slot->addWidget(toolbar);
    m_keyboardSlot->setVisible(toolbar != nullptr);
    rebuild();
}

void NoteEditorContent::setPropertiesPanelFactory(std::function<QWidget*()> factory) {
    m_propertiesPanelFactory = std::move(factory);
    if (m_scaffold->rightDrawer())
        m_scaffold->setRightDrawer(nullptr);
    rebuild();
}

std::optional<int>
NoteEditorContent::findSelectedSearchMatchIndex(const QList<MatchResult>& matches) const {
    if (m_findReplaceSupport)
        return m_findReplaceSupport->findSelectedSearchMatchIndex(matches);
    return std::nullopt;
}

void NoteEditorContent::toggleCommandPalette() {
    if (m_commandPaletteDelegate)
        m_commandPaletteDelegate->toggleCommandPalette();
    else
        emit commandPaletteToggleRequested();
}

void NoteEditorContent::requestEditorFocus() {
    if (m_editor && m_mounted)
        m_editor->requestFocus();
}

QCoro::Task<void> NoteEditorContent::prepareCommandPaletteBeforeOpen() {
    if (!m_commandPaletteDelegate)
        return []() -> QCoro::Task<void> { co_return; }();
    return keepingAlive(m_commandPaletteDelegate, m_commandPaletteDelegate->prepareBeforeOpen());
}

void NoteEditorContent::captureAndScheduleLeavePersist(EditorLeaveIntent intent) {
    m_saveSession->captureAndScheduleLeavePersist(intent);
}

void NoteEditorContent::scrollCursorIntoView(bool toTop) {
    if (m_mounted && m_commandManager)
        m_commandManager->scrollCursorIntoView(toTop);
}

QCoro::Task<void> NoteEditorContent::persistUiState() {
    if (!m_persistence)
        return []() -> QCoro::Task<void> { co_return; }();
    return keepingAlive(m_persistence,
                        m_persistence->persistUiState(QStringLiteral("switch_note")));
}

QCoro::Task<void> NoteEditorContent::openPickedRecentNote(QString noteId) {
    QPointer<NoteEditorContent> self(this);
    co_await persistUiState();
    if (!self || !m_mounted)
        co_return;
    openChosenNote(m_container, noteId, window()->width() >= kWideWindowWidth);
}

void NoteEditorContent::onKeyboardStateEnd(const KeyboardStateEvent& event) {
    if (!m_mounted)
        return;
    if (m_toolbarNotifier)
        m_toolbarNotifier->onKeyboardStateEnd(event);
    m_isKeyboardVisible = event.state == KeyboardState::shown;
    // The keyboard came up over the caret: bring the caret back into view once laid out.
    if (!m_isKeyboardVisible || !m_editor || !m_editor->hasFocus())
        return;
    QTimer::singleShot(0, this, [this] { scrollCursorIntoView(false); });
}

NoteEditorToolbarWidget* NoteEditorContent::keyboardToolbarHost() const {
    return m_keyboardToolbars ? m_keyboardToolbars->widget() : nullptr;
}

bool NoteEditorContent::keyboardToolbarUp() const {
    if (!m_keyboardSlot->isVisibleTo(this))
        return false;
    // The slot holds one toolbar, which hides itself while it has nothing to show.
    const QLayoutItem* item = m_keyboardSlot->layout()->itemAt(0);
    return item && item->widget() && item->widget()->isVisibleTo(this);
}

void NoteEditorContent::ensureKeyboardToolbarHost() {
    auto* notifier = dynamic_cast<NoteEditorToolbarNotifier*>(m_toolbarNotifier.get());
    if (m_keyboardToolbars || !notifier || !m_mounted)
        return;
    m_keyboardToolbars = std::make_unique<NoteEditorKeyboardToolbars>(
        *this, *notifier, touchpadAdapterOf(m_cursorTouchpadAdapter.get()));
    connect(m_keyboardToolbars.get(), &NoteEditorKeyboardToolbars::layoutChanged, this, [this] {
        rebuild();
        placePreviewButton();
    });
    setKeyboardToolbar(m_keyboardToolbars->widget());
}

void NoteEditorContent::assemble(const QString& initialTitle, const QString& initialContent,
                                 std::optional<EditorUiRestoreRequest> uiRestoreRequest,
                                 NoteEditorContentPartFactories parts) {
    // Templates and the editor.
    m_templateManager = std::make_unique<TemplateSessionManager>();
    traced(QStringLiteral("create:templateManager"));
    m_templateKeyHandler = std::make_unique<TemplateInteractionKeyHandler>(*m_templateManager);
    traced(QStringLiteral("create:templateKeyHandler"));
    createEditor(initialContent);
    // The toolbar state, then the editor is listened to.
    if (parts.toolbarNotifier && (m_toolbarNotifier = parts.toolbarNotifier(*this)))
        traced(QStringLiteral("create:toolbarNotifier"));
    attachEditor();
    // The touchpad caret.
    if (parts.cursorTouchpadAdapter &&
        (m_cursorTouchpadAdapter = parts.cursorTouchpadAdapter(*this)))
        traced(QStringLiteral("create:cursorTouchpadAdapter"));
    // Commands, asset insertion.
    createCommandSystem();
    if (parts.assetInsertService && (m_assetInsertService = parts.assetInsertService(*this))) {
        traced(QStringLiteral("create:assetInsertService"));
        m_editor->setTakesDroppedFiles(true);
        connect(m_editor, &NoteBodyEditor::filesDropped, this, [this](const QList<QUrl>& items) {
            if (m_assetInsertService && canInsertAssets())
                fireAndForget(keepingAlive(m_assetInsertService,
                                           m_assetInsertService->handleDroppedItems(items)),
                              QStringLiteral("[NOTE] drop into the editor"));
        });
    }
    // Find and replace, the search indicator's commands, the note commands.
    if (parts.findReplaceSupport && (m_findReplaceSupport = parts.findReplaceSupport(*this)))
        traced(QStringLiteral("create:findReplaceSupport"));
    if (parts.searchIndicatorCommands &&
        (m_searchIndicatorCommands = parts.searchIndicatorCommands(*this)))
        traced(QStringLiteral("create:searchIndicatorCommands"));
    if (parts.noteCommandsDelegate && (m_noteCommandsDelegate = parts.noteCommandsDelegate(*this)))
        traced(QStringLiteral("create:noteCommandsDelegate"));
    // The command palette and what keeps its entries current.
    if (parts.commandPaletteDelegate &&
        (m_commandPaletteDelegate = parts.commandPaletteDelegate(*this))) {
        traced(QStringLiteral("create:commandPaletteDelegate"));
        auto sync = [this] {
            if (m_mounted && m_commandPaletteDelegate)
                m_commandPaletteDelegate->scheduleSyncBuiltins();
        };
        connect(m_templateManager.get(), &TemplateSessionManager::sessionChanged, this, sync);
        m_subscriptions << m_container.listen(
            noteEditorProvider, this,
            [sync](const NoteEditorState& previous, const NoteEditorState& next) {
                auto deletedAt = [](const NoteEditorState& s) {
                    return s.noteDetail ? s.noteDetail->deletedAt : std::nullopt;
                };
                if (previous.saveStatus != next.saveStatus ||
                    deletedAt(previous) != deletedAt(next))
                    sync();
            });
        m_subscriptions << m_container.listen(openedNoteIdProvider, this,
                                              [sync](const auto& previous, const auto& next) {
                                                  if (previous != next)
                                                      sync();
                                              });
        m_subscriptions << m_container.select(
            *m_editorStateProvider, this,
            [](const EditorStateData& s) { return s.ancestorTags; },
            [sync](const auto&, const auto&) { sync(); });
    }
    // View-state persistence, preview scroll sync, the restore scheduler.
    if (parts.persistence && (m_persistence = parts.persistence(*this)))
        traced(QStringLiteral("create:persistence"));
    if (parts.previewScrollSync && (m_previewScrollSync = parts.previewScrollSync(*this)))
        traced(QStringLiteral("create:previewScrollSync"));
    if (parts.uiRestoreScheduler && (m_uiRestoreScheduler = parts.uiRestoreScheduler(*this)))
        traced(QStringLiteral("create:uiRestoreScheduler"));
    attachParts(initialTitle);
    m_saveSession = std::make_unique<NoteSaveSession>(m_container, *m_document, *m_editor,
                                                      m_persistence, m_boundNoteId);
    // Focus a new note, restore a stored one, apply the host's request.
    if (m_isNewNote) {
        m_editor->scheduleFocusRequest();
    } else if (!m_hostedByRoute && trimmedNoteId(m_noteId)) {
        fireAndForget(scheduleRestoreUiState(*m_noteId, QStringLiteral("open_note")),
                      QStringLiteral("[NOTE] restore editor view state"));
    }
    applyRestoreRequest(uiRestoreRequest);
}

void NoteEditorContent::createEditor(const QString& initialContent) {
    m_document = std::make_unique<NoteDocument>(editorServices(m_container));
    m_editor = new NoteBodyEditor(*m_document);
    m_editor->setObjectName(QStringLiteral("noteMarkdownEditor"));
    m_editor->loadText(initialContent);
    traced(QStringLiteral("create:editor"));
    m_templateManager->refreshSessionFromText(m_editor->text());
}

EditorStateNotifier* NoteEditorContent::editorState() const {
    if (m_container.isTearingDown())
        return nullptr;
    return &m_container.read(*m_editorStateProvider);
}

void NoteEditorContent::attachEditor() {
    NoteBodyEditor* editor = m_editor;
    if (m_toolbarNotifier)
        m_toolbarNotifier->setEditorFocused(editor->hasFocus());
    connect(editor, &NoteBodyEditor::focusSettled, this, [this](bool focused) {
        if (m_toolbarNotifier && m_mounted)
            m_toolbarNotifier->setEditorFocused(focused);
    });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_reloading && m_templateKeyHandler)
            m_templateKeyHandler->onValueChanged(m_editor->selection());
    });
    // Before the save session hears the same change.
    connect(m_document.get(), &NoteDocument::saveableTextChanged, this,
            [this] { m_templateManager->refreshSessionFromText(m_editor->text()); });
    connect(m_document.get(), &NoteDocument::emptinessChanged, this, [this] { rebuild(); });
    connect(editor, &MarkdownEditor::headingsChanged, this,
            [this](const QList<MarkdownHeading>& headings) {
                if (auto* state = editorState())
                    state->updateHeadingItems(headings);
            });
    connect(editor, &MarkdownEditor::ancestorTagsChanged, this, [this](const QList<AstTag>& tags) {
        if (auto* state = editorState())
            state->updateAncestorAstTags(tags);
    });
    connect(editor, &NoteBodyEditor::viewportTopPublished, this, [this](int offset) {
        if (auto* state = editorState(); state && m_mounted)
            state->updateViewportTopOffset(offset);
    });
    // The position the view starts at is published like one scrolled to.
    QTimer::singleShot(0, editor, [this, editor] {
        if (m_mounted)
            editor->reportScrollPosition();
    });
}

void NoteEditorContent::createCommandSystem() {
    auto message = [this](ToastType type) {
        return [this, type](const QString& text) {
            if (m_mounted)
                showToast(text, type);
        };
    };
    m_commandManager = std::make_unique<EditorCommandManager>(
        *m_editor, *m_templateManager, message(ToastType::Info), message(ToastType::Error),
        [this] { return pasteAssetsFromClipboard(); });
    traced(QStringLiteral("create:commandManager"));
    // Ctrl+V offers the clipboard's images and files first, then pastes its text.
    m_editor->setPasteHandledOutside(true);
    connect(m_editor, &NoteBodyEditor::pasteRequested, this, [this] {
        if (m_commandManager)
            fireAndForget(m_commandManager->paste(), QStringLiteral("[NOTE] paste"));
    });
}

void NoteEditorContent::attachParts(const QString& initialTitle) {
    if (m_persistence) {
        m_persistence->setCurrentNoteId(m_boundNoteId);
        m_persistence->setLastTitleSnapshot(initialTitle.trimmed());
        std::weak_ptr<NoteEditorUiPersistencePart> weak = m_persistence;
        connect(m_editor, &NoteBodyEditor::scrolled, this, [weak] {
            if (auto p = weak.lock())
                p->reapplyPendingScrollRestoreIfNeeded();
        });
        connect(m_editor, &NoteBodyEditor::scrollIdle, this, [weak] {
            if (auto p = weak.lock())
                fireAndForget(keepingAlive(p, p->persistUiState(QStringLiteral("scroll_idle"))),
                              QStringLiteral("[NOTE] editor view state"));
        });
    }
    if (m_previewScrollSync) {
        std::weak_ptr<NoteEditorPreviewScrollSyncPart> weak = m_previewScrollSync;
        connect(m_editor, &NoteBodyEditor::scrolled, this, [weak] {
            if (auto p = weak.lock())
                p->schedulePublishEditorPreviewSync();
        });
    }
    if (m_uiRestoreScheduler) {
        // The scheduler hears when the layout is ready.
        std::weak_ptr<NoteEditorUiRestoreSchedulerPart> weak = m_uiRestoreScheduler;
        connect(m_editor, &NoteBodyEditor::layoutReady, this, [weak] {
            if (auto p = weak.lock())
                p->notifyReadinessChanged();
        });
        m_editor->watchLayoutReadiness();
    }
}

QCoro::Task<bool> NoteEditorContent::pasteAssetsFromClipboard() {
    if (!m_assetInsertService || !canInsertAssets())
        return ready(false);
    std::shared_ptr<NoteEditorAssetInsertPart> service = m_assetInsertService;
    return [](std::shared_ptr<NoteEditorAssetInsertPart> service) -> QCoro::Task<bool> {
        co_return co_await service->handlePasteFromClipboard();
    }(std::move(service));
}

bool NoteEditorContent::canInsertAssets() const {
    if (!m_mounted || m_container.isTearingDown())
        return false;
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    return !state.noteDetail || !state.noteDetail->deletedAt.has_value();
}

void NoteEditorContent::disposeParts() {
    if (!m_mounted)
        return;
    m_mounted = false;
    if (m_uiRestoreScheduler) {
        m_uiRestoreScheduler->cancel();
        traced(QStringLiteral("dispose:uiRestoreScheduler"));
    }
    for (ProviderSubscription& subscription : m_subscriptions)
        subscription.reset();
    m_subscriptions.clear();
    if (m_templateManager)
        disconnect(m_templateManager.get(), nullptr, this, nullptr);
    if (m_commandPaletteDelegate) {
        m_commandPaletteDelegate->dispose();
        traced(QStringLiteral("dispose:commandPaletteDelegate"));
    }
    // The commands hold the editor: they let go of it before the editor goes.
    m_commandManager.reset();
    if (m_editor) {
        disconnect(m_editor, nullptr, this, nullptr);
        delete m_editor.data();
    }
    traced(QStringLiteral("dispose:editor"));
    if (m_toolbarNotifier) {
        m_toolbarNotifier->dispose();
        traced(QStringLiteral("dispose:toolbarNotifier"));
    }
    m_templateManager->reset();
    traced(QStringLiteral("dispose:templateManager"));
}

bool NoteEditorContent::isFirstSave(const Snapshot& old, const Snapshot& now) {
    // A blank note got its id: same session, and no other note was being opened when the view
    // last followed it. A load that began then (the session already naming the note it opens)
    // brings a stored text, not the one typed here.
    return !old.noteId && now.noteId && old.sessionEpoch == now.sessionEpoch && !old.sessionNoteId;
}

void NoteEditorContent::followHost(const Snapshot& old, const Snapshot& now) {
    if (!m_mounted)
        return;
    // The bound note changes; the old one's view state is kept under its own id.
    const bool firstSave = isFirstSave(old, now);
    if (old.noteId != now.noteId) {
        if (!firstSave)
            persistUiStateBeforeBoundNoteIdChange(old);
        m_boundNoteId = now.noteId;
        m_saveSession->setBoundNoteId(m_boundNoteId);
        if (m_uiRestoreScheduler)
            m_uiRestoreScheduler->notifyReadinessChanged();
    }
    // A request is applied once, when the host hands it over: applied again on a later
    // rebuild it would pull the view back while the user scrolls or types.
    const bool newRequest = old.uiRestoreRequest != now.uiRestoreRequest;
    // Only the restore request may have changed.
    if (old.noteState == now.noteState && old.sessionEpoch == now.sessionEpoch &&
        old.isNewNote == now.isNewNote && old.noteId == now.noteId &&
        old.editorStateProvider == now.editorStateProvider) {
        if (newRequest)
            applyRestoreRequest(now.uiRestoreRequest);
        return;
    }
    followNoteDetail(old, now);
    // A new note focuses the editor, and so does a new note started again blank.
    const bool blankAgain = old.isNewNote && now.isNewNote &&
                            (!old.noteState.title.isEmpty() || !old.noteState.content.isEmpty()) &&
                            now.noteState.title.isEmpty() && now.noteState.content.isEmpty();
    if ((!old.isNewNote && now.isNewNote) || blankAgain)
        m_editor->scheduleFocusRequest();
    if (m_persistence)
        m_persistence->setLastTitleSnapshot(now.noteState.title.trimmed());
    if (newRequest)
        applyRestoreRequest(now.uiRestoreRequest);
    // A new note first saved after this view was hidden had no id to save its view under then:
    // the view it was left with is the one the note's page opens with.
    const auto id = trimmedNoteId(m_boundNoteId);
    if (firstSave && id && m_persistence && !isShownInWindow() && !m_textReplacedWhileHidden)
        fireAndForget(keepingAlive(m_persistence, m_persistence->persistUiStateForNote(
                                                      *id, QStringLiteral("hidden"),
                                                      now.noteState.title.trimmed(),
                                                      m_persistence->buildEditorUiState())),
                      QStringLiteral("[NOTE] editor view state"));
}

void NoteEditorContent::persistUiStateBeforeBoundNoteIdChange(const Snapshot& old) {
    const std::optional<QString> id = trimmedNoteId(old.noteId);
    if (!id || !m_persistence)
        return;
    fireAndForget(keepingAlive(m_persistence, m_persistence->persistUiStateForNote(
                                                  *id, QStringLiteral("switch_note"),
                                                  old.noteState.title.trimmed(), std::nullopt)),
                  QStringLiteral("[NOTE] editor view state"));
}

void NoteEditorContent::followNoteDetail(const Snapshot& old, const Snapshot& now) {
    // Another session (a note loaded, a blank note started) starts without undo history; the
    // first save of a new note keeps the session, its undo history and its caret.
    const bool newSession = old.sessionEpoch != now.sessionEpoch;
    const bool anotherNote = old.noteId != now.noteId && !isFirstSave(old, now);
    // Another note's text is loaded, never put in as an edit an undo could take back.
    if (m_editor->textForSaving() != now.noteState.content) {
        reloadContent(now.noteState.content, newSession || anotherNote);
        if (!anotherNote && !isShownInWindow())
            m_textReplacedWhileHidden = true;
    }
    if (anotherNote)
        m_textReplacedWhileHidden = false;
    if (!anotherNote) {
        if (newSession) {
            m_editor->document()->clearUndoRedoStacks();
            m_templateManager->reset();
            m_templateManager->refreshSessionFromText(m_editor->text());
        }
        if (m_persistence)
            m_persistence->setCurrentNoteId(now.noteId);
        return;
    }
    m_editor->document()->clearUndoRedoStacks();
    m_templateManager->reset();
    m_templateManager->refreshSessionFromText(m_editor->text());
    if (m_persistence) {
        m_persistence->resetLastScrollOffset();
        m_persistence->setCurrentNoteId(now.noteId);
        fireAndForget(keepingAlive(m_persistence, m_persistence->persistLastEditorSession()),
                      QStringLiteral("[NOTE] last editor session"));
    }
    if (!m_hostedByRoute) {
        if (const auto id = trimmedNoteId(now.noteId))
            fireAndForget(scheduleRestoreUiState(*id, QStringLiteral("switch_note")),
                          QStringLiteral("[NOTE] restore editor view state"));
    }
}

void NoteEditorContent::reloadContent(const QString& text, bool load) {
    // Not an edit: the caret moves of the replacement are not the user's either.
    m_reloading = true;
    if (load)
        m_editor->loadText(text);
    else
        m_editor->reloadText(text);
    m_reloading = false;
    m_templateManager->refreshSessionFromText(m_editor->text());
}

void NoteEditorContent::applyRestoreRequest(const std::optional<EditorUiRestoreRequest>& request) {
    if (!request || request->generation <= m_lastAppliedRestoreGeneration)
        return;
    // Asked for the note already shown (handed over by the other layout): only what is typed
    // from now on keeps the restore from moving the caret.
    if (m_persistence && trimmedNoteId(m_boundNoteId) == request->noteId.trimmed())
        m_persistence->expectRestore();
    m_pendingRestoreState = request->editorState;
    fireAndForget(runRestoreRequest(*request), QStringLiteral("[NOTE] restore editor view state"));
}

QCoro::Task<void> NoteEditorContent::runRestoreRequest(EditorUiRestoreRequest request) {
    QPointer<NoteEditorContent> self(this);
    const QString noteId = request.noteId.trimmed();
    if (noteId.isEmpty())
        co_return;
    m_pendingRestoreState = request.editorState;
    bool applied = co_await scheduleRestoreUiState(noteId, request.source);
    if (!self)
        co_return;
    if (!applied && request.source == QLatin1String("app_restore") && m_mounted) {
        // Once more, unless a newer request won meanwhile.
        if (m_lastAppliedRestoreGeneration >= request.generation)
            co_return;
        m_pendingRestoreState = request.editorState;
        applied = co_await scheduleRestoreUiState(noteId, request.source);
        if (!self)
            co_return;
    }
    if (applied && request.generation > m_lastAppliedRestoreGeneration)
        m_lastAppliedRestoreGeneration = request.generation;
}

QCoro::Task<bool> NoteEditorContent::scheduleRestoreUiState(QString noteId, QString reason) {
    if (m_persistence && m_mounted)
        m_persistence->applySavedCaret(m_pendingRestoreState, noteId);
    if (m_uiRestoreScheduler)
        return scheduleOn(m_uiRestoreScheduler, std::move(noteId), std::move(reason));
    // Without the view-state restore: only the caret of a host's request.
    std::optional<EditorUiState> state = std::exchange(m_pendingRestoreState, std::nullopt);
    if (!m_mounted || trimmedNoteId(m_boundNoteId) != noteId.trimmed())
        return ready(false);
    if (state && state->cursorOffset) {
        m_editor->setSelection(LinearSelection::caret(
            std::clamp(*state->cursorOffset, 0, int(m_editor->text().size()))));
        m_editor->makeCaretVisible();
        return ready(true);
    }
    return ready(false);
}
