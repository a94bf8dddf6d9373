#include "widgets/editor/note_editor_content.h"

#include "analytics/analytics_service.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/async_task.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/assets/asset_upload_service.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/external_keyboard_service.h"
#include "services/repositories/markdown_analysis_repository.h"
#include "theme/app_theme.h"
#include "utils/keyboard_state_manager.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/down_fling_hide_keyboard.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/common/keep_translated.h"
#include "widgets/editor/assets/note_editor_asset_insert_service.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_code_theme.h"
#include "widgets/editor/note_editor_content_controller.h"
#include "widgets/editor/editor_user_commands.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"
#include "widgets/editor/note_editor_preview_scroll_sync.h"
#include "widgets/editor/note_editor_ui_persistence.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The touchpad caret over this editor's text, kept for the editor's life; the keyboard
// toolbar's touchpad drives it.
class CursorTouchpadPart final : public NoteEditorContentPart {
public:
    explicit CursorTouchpadPart(NoteBodyEditor& editor)
        : m_floatingCursor(&editor), m_adapter(editor, m_floatingCursor) {}
    void dispose() override { m_floatingCursor.cancelFloatingCursor(); }
    NoteEditorCursorTouchpadAdapter& adapter() { return m_adapter; }

private:
    PlainTextFloatingCursor m_floatingCursor;
    NoteEditorCursorTouchpadAdapter m_adapter;
};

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
    if (!links.parts.cursorTouchpadAdapter)
        links.parts.cursorTouchpadAdapter = [](NoteEditorContentController& controller) {
            return std::make_shared<CursorTouchpadPart>(*controller.editor());
        };
    if (!links.parts.toolbarNotifier)
        links.parts.toolbarNotifier = [](NoteEditorContentController& controller) {
            NoteEditorToolbarNotifier::Platform platform;
            platform.externalKeyboard = &controller.ref().read(externalKeyboardServiceProvider);
            auto notifier = std::make_shared<NoteEditorToolbarNotifier>(std::move(platform));
            notifier->requestEditorFocus = [c = QPointer<NoteEditorContentController>(&controller)] {
                if (c)
                    c->requestEditorFocus();
            };
            return notifier;
        };
    if (!links.parts.assetInsertService)
        links.parts.assetInsertService = [this](NoteEditorContentController& controller) {
            NoteEditorAssetInsertService::Inputs inputs;
            inputs.contextProvider = [this] { return static_cast<QWidget*>(this); };
            // A store may finish after the editor has gone.
            QPointer<NoteEditorContentController> weak(&controller);
            inputs.canInsert = [weak] { return weak && weak->canInsertAssets(); };
            inputs.isMounted = [weak] { return weak && weak->isMounted(); };
            inputs.insertMarkdown = [weak](const QString& markdown) {
                if (!weak || !weak->isMounted() || !weak->commandManager())
                    return;
                weak->commandManager()->applyTemplate(markdown);
                if (NoteEditorToolbarPart* toolbar = weak->toolbarNotifier())
                    toolbar->showKeyboard();
            };
            QPointer<ProviderContainer> container(&controller.ref());
            inputs.store = [container]() -> AssetUploadService* {
                return container && !container->isTearingDown()
                           ? &container->read(assetUploadServiceProvider)
                           : nullptr;
            };
            return std::make_shared<NoteEditorAssetInsertService>(std::move(inputs));
        };
    if (!links.parts.persistence)
        links.parts.persistence = [](NoteEditorContentController& controller) {
            // The same store as the recent notes holder reads.
            return std::make_shared<NoteEditorUiPersistenceCoordinator>(
                controller, controller.ref().read(recentOpenedNotesProvider).repository());
        };
    if (!links.parts.previewScrollSync)
        links.parts.previewScrollSync = [this](NoteEditorContentController& controller) {
            return NoteEditorPreviewScrollSyncCoordinator::forController(
                controller, [this] { return static_cast<QWidget*>(this); });
        };
    if (!links.parts.uiRestoreScheduler)
        links.parts.uiRestoreScheduler = [](NoteEditorContentController& controller) {
            return std::make_shared<NoteEditorUiRestoreScheduler>(controller);
        };
    if (links.editorStateProvider) {
        m_editorStateProvider = links.editorStateProvider;
    } else {
        m_ownEditorStateProvider = std::make_unique<EditorStateProvider>();
        m_editorStateProvider = m_ownEditorStateProvider.get();
    }

    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    m_ctrl = std::make_unique<NoteEditorContentController>();
    NoteEditorContentController::InitInputs inputs;
    inputs.ref = &m_container;
    inputs.host = this;
    inputs.noteId = m_noteId;
    inputs.initialTitle = state.title;
    inputs.initialContent = state.content;
    inputs.isNewNote = m_isNewNote;
    inputs.hostedByRoute = m_hostedByRoute;
    inputs.editorStateProvider = m_editorStateProvider;
    inputs.searchIndicator = links.searchIndicator;
    inputs.uiRestoreRequest = m_uiRestoreRequest;
    inputs.services = editorServices(m_container);
    inputs.parts = std::move(links.parts);
    if (links.trace)
        connect(m_ctrl.get(), &NoteEditorContentController::partTraced, this,
                std::move(links.trace));
    connect(m_ctrl.get(), &NoteEditorContentController::rebuildRequested, this,
            &NoteEditorContent::rebuild);
    connect(m_ctrl.get(), &NoteEditorContentController::commandPaletteToggleRequested, this,
            &NoteEditorContent::commandPaletteToggleRequested);
    m_ctrl->init(std::move(inputs));

    // The soft keyboard's phases go to the keyboard toolbar state through the controller.
    KeyboardStateManager::Callbacks keyboard;
    keyboard.onStart = [this](const KeyboardStateEvent& e) { m_ctrl->onKeyboardStateStart(e); };
    keyboard.onChange = [this](const KeyboardStateEvent& e) { m_ctrl->onKeyboardStateChange(e); };
    keyboard.onEnd = [this](const KeyboardStateEvent& e) { m_ctrl->onKeyboardStateEnd(e); };
    keyboard.onRebuild = [this](const KeyboardStateEvent& e) {
        m_ctrl->onKeyboardStateChange(e);
        rebuild();
    };
    m_keyboardState = std::make_unique<KeyboardStateManager>(
        std::move(keyboard), KeyboardStateManager::kEditorSettleDelayMs,
        links.keyboardSettleTimer ? links.keyboardSettleTimer() : nullptr);
    m_keyboardState->observePlatformKeyboard();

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
        if (NoteEditorToolbarPart* toolbar = m_ctrl ? m_ctrl->toolbarNotifier() : nullptr)
            toolbar->closeToolbar();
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
        if (m_ctrl)
            m_ctrl->reportPropertiesDrawerOpen(open);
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
    if (auto* notifier = dynamic_cast<NoteEditorToolbarNotifier*>(m_ctrl->toolbarNotifier()))
        connect(notifier, &NoteEditorToolbarNotifier::changed, this, [this, notifier] {
            if (!m_toolbarHost && notifier->hasAnyToolbar())
                ensureKeyboardToolbarHost();
            if (m_rightAction && notifier->isEditorFocused())
                m_rightAction->onFirstFocusInSession();
        });

    m_previewButton = new QToolButton(this);
    m_previewButton->setObjectName(QStringLiteral("editorPreviewButton"));
    keepTranslated(m_previewButton,
                   [button = m_previewButton] { button->setToolTip(tr("Preview")); });
    m_previewButton->setFixedSize(kPreviewButtonSize, kPreviewButtonSize);
    m_previewButton->setIconSize(QSize(24, 24));
    m_previewButton->hide();
    connect(m_previewButton, &QToolButton::clicked, this, [this] {
        if (m_ctrl->commandPaletteDelegate())
            m_ctrl->commandPaletteDelegate()->dispatchCommand(
                QStringLiteral("editor.cmd.open_preview"));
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
            m_ctrl->scrollCursorIntoView(true);
        });

    // The view state is saved when the application goes to the background.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (auto* persistence = m_ctrl->persistence())
                    persistence->handleAppLifecycleState(state);
            });

    // Every open editor saves on quit; each takes out only its own hook.
    m_exitHook = m_container.read(desktopEditorExitPersistenceProvider).setPersistHook([this] {
        return persistOnExitRequested();
    });

    m_lastSnapshot = std::make_unique<EditorContentWidgetSnapshot>(snapshot());
    applyReadOnly();
    rebuild();
}

NoteEditorContent::~NoteEditorContent() {
    // The toolbars point into the editor's parts; they go first.
    delete m_toolbarHost;
    m_toolbarHost = nullptr;
    if (!m_container.isTearingDown())
        m_container.read(desktopEditorExitPersistenceProvider).clearPersistHook(m_exitHook);
    m_ctrl->handleDeactivate();
    m_ctrl->handleDispose();
    m_mounted = false;
}

NoteBodyEditor* NoteEditorContent::editor() const {
    return m_ctrl->editor();
}

EditorCommandManager& NoteEditorContent::commands() const {
    return *m_ctrl->commandManager();
}

EditorContentWidgetSnapshot NoteEditorContent::snapshot() const {
    auto& session = m_container.read(noteEditorProvider);
    EditorContentWidgetSnapshot s;
    s.noteState = session.state();
    s.sessionEpoch = session.sessionEpoch();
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
    auto next = std::make_unique<EditorContentWidgetSnapshot>(snapshot());
    const std::unique_ptr<EditorContentWidgetSnapshot> old = std::move(m_lastSnapshot);
    m_lastSnapshot = std::move(next);
    // Read-only first: a note put into the trash takes no edit from here on.
    applyReadOnly();
    m_ctrl->handleWidgetUpdate(*old, *m_lastSnapshot);
    if (m_rightAction && old->sessionEpoch != m_lastSnapshot->sessionEpoch)
        m_rightAction->onNoteSessionStart(editor()->text());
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
    if (!m_mounted)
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
    return m_ctrl->findSelectedSearchMatchIndex(matches);
}

void NoteEditorContent::toggleCommandPalette() {
    m_ctrl->toggleCommandPalette();
}

void NoteEditorContent::requestEditorFocus() {
    m_ctrl->requestEditorFocus();
}

QCoro::Task<void> NoteEditorContent::prepareCommandPaletteBeforeOpen() {
    return m_ctrl->prepareCommandPaletteBeforeOpen();
}

void NoteEditorContent::captureAndScheduleLeavePersist(EditorLeaveIntent intent) {
    m_ctrl->captureAndScheduleLeavePersist(intent);
}

QCoro::Task<bool> NoteEditorContent::scheduleRestoreUiState(QString noteId) {
    return m_ctrl->scheduleRestoreUiState(std::move(noteId), QStringLiteral("layout_handoff"));
}

QCoro::Task<void> NoteEditorContent::persistOnExitRequested() {
    return m_ctrl->persistOnExitRequested();
}

bool NoteEditorContent::keyboardToolbarUp() const {
    if (!m_keyboardSlot->isVisibleTo(this))
        return false;
    // The slot holds one toolbar, which hides itself while it has nothing to show.
    const QLayoutItem* item = m_keyboardSlot->layout()->itemAt(0);
    return item && item->widget() && item->widget()->isVisibleTo(this);
}

void NoteEditorContent::ensureKeyboardToolbarHost() {
    auto* notifier = dynamic_cast<NoteEditorToolbarNotifier*>(m_ctrl->toolbarNotifier());
    if (m_toolbarHost || !notifier || !m_mounted)
        return;
    m_toolbarScroll = std::make_unique<ToolbarScrollPosition>();
    m_rightAction = std::make_unique<PrimaryToolbarRightActionController>();
    m_rightAction->onNoteSessionStart(editor()->text());
    connect(editor(), &QPlainTextEdit::textChanged, m_rightAction.get(), [this] {
        m_rightAction->onContentTextChanged(editor()->text());
        // A template with placeholders brings the first page back, where its buttons are.
        if (m_toolbarScroll && m_ctrl->templateManager() &&
            m_ctrl->templateManager()->session().isActive())
            m_toolbarScroll->jumpToFirstPage();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_rightAction.get(),
            [this](Qt::ApplicationState state) { m_rightAction->onAppLifecycleState(state); });
    auto dispatch = [this](const QString& id) {
        if (auto* palette = m_ctrl->commandPaletteDelegate())
            palette->dispatchCommand(id);
        else
            commands().runCommand(id);
    };
    m_toolbarUserCommands = std::make_unique<EditorUserCommands>(
        m_container, commands(), this, [container = &m_container] {
            return QString::number(container->read(noteEditorProvider).sessionEpoch());
        });
    // The keyboard toolbar keeps a failure up a little longer than the palette.
    m_toolbarUserCommands->setFailureToastMs(10000);
    m_toolbarUserCommands->setResultHandler(
        [notifier = QPointer<NoteEditorToolbarNotifier>(notifier), dispatch](const QString& r) {
            if (notifier)
                applyUserCommandResult(r, *notifier, [dispatch] {
                    dispatch(QStringLiteral("editor.cmd.find_replace"));
                });
        });

    NoteEditorToolbarWidget::Inputs inputs;
    inputs.notifier = notifier;
    inputs.primary.commands = &commands();
    inputs.primary.notifier = notifier;
    inputs.primary.dispatch = dispatch;
    inputs.primary.scrollPosition = m_toolbarScroll.get();
    inputs.primary.rightAction = m_rightAction.get();
    inputs.secondary.commands = &commands();
    if (auto* touchpad = dynamic_cast<CursorTouchpadPart*>(m_ctrl->cursorTouchpadAdapter()))
        inputs.secondary.touchpad = &touchpad->adapter();
    inputs.secondary.notifier = notifier;
    inputs.secondary.dispatch = dispatch;
    inputs.secondary.runUserCommand = [commands = m_toolbarUserCommands.get()](const QString& key) {
        commands->runById(key);
    };
    inputs.secondary.loadUserCommands = NoteUserCommandsPanel::coreLoader(m_container);
    inputs.initialKeyboardEvent = m_keyboardState->currentEvent();
    // The keyboard state manager already follows the input method's inset.
    inputs.insets = [this] {
        NoteEditorToolbarWidget::WindowInsets insets;
        insets.keyboardInset = m_keyboardState->currentInset();
        insets.windowHeight = window()->height();
        return insets;
    };
    inputs.onLayoutChanged = [this] {
        rebuild();
        placePreviewButton();
    };
    m_toolbarHost = new NoteEditorToolbarWidget(std::move(inputs));
    setKeyboardToolbar(m_toolbarHost);
}
