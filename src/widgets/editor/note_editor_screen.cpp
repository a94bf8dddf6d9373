#include "widgets/editor/note_editor_screen.h"

#include "models/note_trash.h"
#include "models/route_arguments.h"
#include "theme/theme_changes.h"
#include "widgets/editor/note_editor_header_title.h"
#include "widgets/editor/note_editor_note_commands_delegate.h"
#include "widgets/editor/note_editor_save_button.h"

#include "analytics/analytics_service.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/last_editor_session_manager.h"
#include "services/shell_context.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "utils/keyboard_state_manager.h"
#include "utils/show_toast.h"
#include "l10n/app_localizations.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/desktop_workspace_toolbar.h"
#include "widgets/common/feature_links.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/split_view/split_area.h"
#include "widgets/common/split_view/split_view.h"
#include "widgets/common/split_view/split_view_controller.h"
#include "widgets/common/web_view/web_view_pointer_bypass.h"
#include "widgets/common/left_side_sheet.h"
#include "widgets/editor/desktop_panel_visibility_policy.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/common/command_palette/command_palette_overlay.h"
#include "widgets/editor/palette/note_editor_palette_host.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/editor_user_commands.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/common/drawer/horizontal_edge_drawer_scaffold.h"
#include "widgets/editor/find_replace/note_editor_find_replace_support.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/editor/note_editor_tool_icons.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A failed load is toasted at most once per note in this time.

int px(double value) {
    return int(std::lround(value));
}

QToolButton* toolButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    setAppButtonKind(button, AppButtonKind::Icon);
    // A toolbar button: the keys typed next still go to the editor.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The title of the tools bar with its arrow; a click on either opens the recent notes unless
// the note is in the trash.
class ToolsBarTitle final : public QLabel {
public:
    ToolsBarTitle(std::function<void()> onTap, QWidget* parent)
        : QLabel(parent), m_onTap(std::move(onTap)), m_arrow(makeHeaderTitleArrow(parent)) {
        setCursor(Qt::PointingHandCursor);
        m_arrow->installEventFilter(this);
    }
    QLabel* arrow() const { return m_arrow; }
    void setDeleted(bool deleted) {
        m_deleted = deleted;
        applyHeaderTitleDeleted(this, m_arrow, deleted);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_arrow && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            tap();
        return QLabel::eventFilter(watched, event);
    }

private:
    void tap() {
        if (!m_deleted && m_onTap)
            m_onTap();
    }

    std::function<void()> m_onTap;
    QLabel* m_arrow;
    bool m_deleted = false;
};

// A centred column over the surface colour, inset by `inset` on every side.
QWidget* centredBody(QWidget* parent, const QString& name, int inset, QVBoxLayout** column) {
    auto* body = new QWidget(parent);
    body->setObjectName(name);
    body->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    layout->addStretch(1);
    *column = layout;
    return body;
}

QLabel* centredLabel(QWidget* parent, TextRole role) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    applyTextRole(label, role);
    return label;
}

} // namespace

NoteEditorScreen::NoteEditorScreen(ProviderContainer& container,
                                   NoteEditorSearchIndicatorNotifier* searchIndicator,
                                   std::optional<QString> layoutNotice,
                                   bool hostedByNoteDetailRoute, QWidget* parent)
    : NoteEditorScreen(container,
                       Options{.searchIndicator = searchIndicator,
                               .layoutNotice = std::move(layoutNotice),
                               .hostedByRoute = hostedByNoteDetailRoute},
                       parent) {}

NoteEditorScreen::NoteEditorScreen(ProviderContainer& container, Options options,
                                   QWidget* parent)
    : QWidget(parent), m_container(container), m_searchIndicator(options.searchIndicator),
      m_hostedByNoteDetailRoute(options.hostedByRoute), m_routeNoteId(options.routeNoteId),
      m_editorStateProvider(options.editorStateProvider),
      m_uiRestoreRequest(options.uiRestoreRequest) {
    setObjectName(QStringLiteral("NoteEditorScreen"));
    if (!m_editorStateProvider) {
        m_fallbackEditorStateProvider = std::make_unique<NotifierProvider<EditorStateNotifier>>();
        m_editorStateProvider = m_fallbackEditorStateProvider.get();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildFrame();
    layout->addWidget(m_toolsBar);
    layout->addWidget(m_split, 1);

    m_bodies = new QStackedWidget(m_mainArea);
    QVBoxLayout* column = nullptr;
    // Loading: a progress indicator.
    m_loadingBody = centredBody(m_bodies, QStringLiteral("editorLoadingBody"), 0, &column);
    m_loadingRing = new ProgressRing(36, 4, m_loadingBody);
    column->addWidget(m_loadingRing, 0, Qt::AlignCenter);
    column->addStretch(1);
    // Error: an icon, "Failed to load note" and the error.
    m_errorBody = centredBody(m_bodies, QStringLiteral("editorErrorBody"), 16, &column);
    m_errorIcon = new QLabel(m_errorBody);
    column->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_errorTitle = centredLabel(m_errorBody, TextRole::TitleMedium);
    column->addWidget(m_errorTitle);
    column->addSpacing(8);
    m_errorLabel = centredLabel(m_errorBody, TextRole::BodySmall);
    m_errorLabel->setObjectName(QStringLiteral("editorErrorText"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    column->addWidget(m_errorLabel);
    column->addStretch(1);
    // Nothing open: an icon and what to do.
    m_emptyBody = centredBody(m_bodies, QStringLiteral("editorEmptyBody"), 0, &column);
    m_emptyIcon = new QLabel(m_emptyBody);
    column->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_emptyTitle = centredLabel(m_emptyBody, TextRole::TitleMedium);
    column->addWidget(m_emptyTitle);
    column->addStretch(1);
    // The editor body: one content view for the screen's life, following the session.
    NoteEditorContent::HostLinks links;
    links.editorStateProvider = m_editorStateProvider;
    links.searchIndicator = m_searchIndicator;
    // The palette part: the content view makes it at its place in the editor's assembly and
    // disposes it before the editor's commands go.
    links.parts.noteCommandsDelegate = [this](NoteEditorContent& content) {
        QPointer<NoteEditorContent> weak(&content);
        auto commands = std::make_shared<NoteEditorNoteCommandsDelegate>(
            m_container, this,
            [weak] { return weak ? weak->boundNoteId() : std::optional<QString>(); });
        commands->setFullText([weak] {
            return weak && weak->commandManager() ? weak->commandManager()->getFullContentText()
                                                  : QString();
        });
        return commands;
    };
    // Find and replace on this editor; the session stays with the screen's search indicator.
    auto findSupport = std::make_shared<std::weak_ptr<NoteEditorFindReplaceSupport>>();
    links.parts.findReplaceSupport = [this, findSupport](NoteEditorContent& content) {
        NoteEditorFindReplaceSupport::Inputs inputs;
        inputs.container = &m_container;
        inputs.target = &content.commandManager()->editor();
        inputs.view = &content.commandManager()->editor();
        inputs.indicator = m_searchIndicator;
        inputs.isNoteInTrash = [container = &m_container] {
            const NoteEditorState& state = container->read(noteEditorProvider).state();
            return state.noteDetail && isNoteInTrash(state.noteDetail->deletedAt);
        };
        auto support = std::make_shared<NoteEditorFindReplaceSupport>(std::move(inputs));
        // The overlay may close after the editor has gone (the window closing under it).
        connect(support.get(), &NoteEditorFindReplaceSupport::cursorScrollRequested, &content,
                [view = &content] { view->scrollCursorIntoView(); });
        connect(support.get(), &NoteEditorFindReplaceSupport::editorFocusRequested, &content,
                &NoteEditorContent::requestEditorFocus);
        *findSupport = support;
        return support;
    };
    links.parts.commandPaletteDelegate = [this, findSupport](NoteEditorContent& content) {
        auto attachment = std::make_shared<NoteEditorPaletteAttachment>(
            m_container, this, *content.commandManager(), m_searchIndicator,
            !m_hostedByNoteDetailRoute);
        attachment->setNoteCommands(
            dynamic_cast<NoteEditorNoteCommandsDelegate*>(content.noteCommandsDelegate()));
        // The properties drawer of a narrow editor; a wide one has none to toggle.
        attachment->setTogglePropertiesDrawer([this] {
            if (m_content && m_content->scaffold())
                if (const auto drawer = m_content->scaffold()->controller())
                    drawer->toggleRight();
        });
        attachment->setOpenFindReplace([support = *findSupport] {
            if (const auto open = support.lock())
                fireAndForget(open->openFindReplace(), QStringLiteral("[NOTE] find and replace"));
        });
        m_palette = attachment.get();
        return attachment;
    };
    m_content = new NoteEditorContent(m_container, std::nullopt, false, m_hostedByNoteDetailRoute,
                                      std::nullopt, std::move(links), m_bodies);
    connect(m_content, &NoteEditorContent::commandPaletteToggleRequested, this,
            &NoteEditorScreen::toggleCommandPalette);
    Q_ASSERT(m_palette);
    m_content->setFormattingToolbar(m_palette->toolbar());
    // A narrow window's properties drawer; choosing a heading in its outline closes it.
    m_content->setPropertiesPanelFactory([this]() -> QWidget* {
        return m_container.read(featureLinksProvider)
            .buildNotePropertiesPanel(m_container, *m_editorStateProvider, [this] {
                if (m_content && m_content->scaffold())
                    if (const auto drawer = m_content->scaffold()->controller())
                        drawer->closeRight();
            });
    });
    for (QWidget* body : {m_loadingBody, m_errorBody, m_emptyBody, static_cast<QWidget*>(m_content)})
        m_bodies->addWidget(body);
    m_mainArea->layout()->addWidget(m_bodies);

    m_container.listen(noteEditorProvider, this,
                       [this](const auto&, const auto&) { syncFromSession(); });
    // A blank start can leave the session's state as it was (nothing open before): the blank
    // session's flag tells the screen.
    m_container.listen(noteEditorExplicitBlankSessionProvider, this,
                       [this](const auto&, const auto&) { syncFromSession(); });
    m_container.listen(openedNoteIdProvider, this,
                       [this](const std::optional<QString>& previous,
                              const std::optional<QString>& next) {
                           // The note page loads its own note.
                           if (m_hostedByNoteDetailRoute)
                               return;
                           // A blank note started over a stored one is new from here on, even
                           // when the session shows nothing else changed.
                           m_effectiveNoteId = next ? next : m_routeNoteId;
                           updateToolsBar();
                           onOpenedNoteIdChanged(previous, next);
                       });
    m_container.listen(layoutHandoffRestoreTickProvider, this,
                       [this](const int&, const int&) { restoreEditorUiStateIfNeeded(); });
    m_container.listen(desktopLayoutProvider, this,
                       [this](const auto&, const auto&) { syncLayout(); });
    // Toggles count only when the screen was wide at its last layout.
    m_container.listen(desktopPropertiesToggleRequestProvider, this,
                       [this](const int& previous, const int& next) {
                           if (previous != next && m_lastBuiltWide)
                               handlePanelToggle(SheetKind::properties);
                       });
    m_container.listen(desktopPreviewToggleRequestProvider, this,
                       [this](const int& previous, const int& next) {
                           if (previous != next && m_lastBuiltWide)
                               handlePanelToggle(SheetKind::preview);
                       });
    // Another surface takes over: the editor's sheet closes.
    m_container.listen(dismissEditorAdaptiveSheetProvider, this,
                       [this](const int& previous, const int& next) {
                           if (previous != next && m_activeSheetKind)
                               requestDismissActiveSheet();
                       });
    // The title shows the find session's keyword and counter.
    if (m_searchIndicator) {
        m_searchIndicator->addListener(this, [this] { updateToolsBar(); });
        if (MarkdownEditor* text = &m_content->commands().editor())
            connect(text, &QPlainTextEdit::selectionChanged, this, [this] {
                if (m_searchIndicator && m_searchIndicator->state().isActive())
                    updateToolsBar();
            });
    }
    setLayoutNotice(std::move(options.layoutNotice));
    restyle();
    syncLayout();
    syncFromSession();
    if (!m_hostedByNoteDetailRoute)
        onOpenedNoteIdChanged(std::nullopt, m_container.read(openedNoteIdProvider).state());
}

namespace {

// The screen has no meta object of its own, so it is found by its C++ type.
NoteEditorContent* shownEditorOf(QWidget* widget) {
    auto* screen = dynamic_cast<NoteEditorScreen*>(widget);
    if (!screen || screen->body() != NoteEditorScreen::Body::editor || !screen->content())
        return nullptr;
    return screen->content();
}

} // namespace

EditorPickActions NoteEditorScreen::recentNotePickActions(QWidget* context) {
    EditorPickActions actions;
    if (!context)
        return actions;
    NoteEditorContent* editor = nullptr;
    for (QWidget* widget = context; widget && !editor; widget = widget->parentWidget())
        editor = shownEditorOf(widget);
    if (!editor)
        for (QWidget* widget : context->window()->findChildren<QWidget*>())
            if (NoteEditorContent* content = shownEditorOf(widget); content && content->isVisible()) {
                editor = content;
                break;
            }
    if (editor) {
        QPointer<NoteEditorContent> content(editor);
        actions.pick = [content](const QString& noteId) {
            if (content)
                fireAndForget(content->openPickedRecentNote(noteId),
                              QStringLiteral("[RecentNotes] open the picked note"));
        };
    }
    QPointer<QWidget> caller(context);
    actions.focusEditor = [caller] { requestEditorFocusIn(caller); };
    return actions;
}

void NoteEditorScreen::requestEditorFocusIn(QWidget* context) {
    if (!context)
        return;
    // The editor may still be loading the note: its screen gives it the focus once it shows.
    for (QWidget* widget : context->window()->findChildren<QWidget*>())
        if (auto* screen = dynamic_cast<NoteEditorScreen*>(widget); screen && screen->isVisible()) {
            screen->requestEditorFocus();
            return;
        }
}

NoteEditorScreen::~NoteEditorScreen() {
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    if (m_sheet)
        m_sheet->close();
    // The content view disposes the palette part with the editor.
}

NoteBodyEditor* NoteEditorScreen::editor() const {
    return m_content->editor();
}

KeyboardStateManager& NoteEditorScreen::keyboardState() const {
    return m_content->keyboardState();
}

EditorCommandManager& NoteEditorScreen::commands() const {
    return m_content->commands();
}

QString NoteEditorScreen::errorText() const {
    return m_errorLabel->text();
}

bool NoteLoadFailureToasts::shouldShow(const QString& noteId, qint64 nowMs) {
    if (m_lastNoteId == noteId && nowMs - m_lastShownMs < kIntervalMs)
        return false;
    m_lastNoteId = noteId;
    m_lastShownMs = nowMs;
    return true;
}

void NoteEditorScreen::onOpenedNoteIdChanged(const std::optional<QString>& previous,
                                             const std::optional<QString>& next) {
    if (!next || next->isEmpty() || next == previous)
        return;
    fireAndForget(openOpenedNote(previous, *next), QStringLiteral("[NOTE] open note"));
}

QCoro::Task<void> NoteEditorScreen::openOpenedNote(std::optional<QString> previous,
                                                   QString noteId) {
    QPointer<NoteEditorScreen> self(this);
    ProviderContainer* container = &m_container;
    auto& session = container->read(noteEditorProvider);
    const bool loaded = co_await session.loadNote(noteId);
    if (!self)
        co_return;
    auto& opened = container->read(openedNoteIdProvider);
    if (loaded) {
        // The note reopens at the next launch.
        if (opened.state() == noteId)
            co_await container->read(lastEditorSessionProvider).setLastEditor(noteId);
        co_return;
    }
    // Only a failure of the note still being opened is reported (a later open overtook it).
    const NoteEditorState& state = session.state();
    if (session.currentNoteId() != noteId || state.isLoading || !state.error)
        co_return;
    // Back to the note shown before, which the listener loads again, so choosing it later is
    // not a no-op over a stuck error body.
    if (opened.state() == noteId)
        opened.setState(previous);
    if (container->read(noteLoadFailureToastsProvider)
            .shouldShow(noteId, QDateTime::currentMSecsSinceEpoch()))
        showToast(tr("Failed to load note"), ToastType::Error);
    // Nothing was open before: a blank note instead of the failed one.
    if (!previous && self && self->isWide())
        co_await container->read(noteEditorProvider).startBlankNoteSession();
}

void NoteEditorScreen::restoreEditorUiStateIfNeeded() {
    // The wide layout's editor takes the note over; a note page's does not.
    if (m_hostedByNoteDetailRoute)
        return;
    const std::optional<QString> opened = m_container.read(openedNoteIdProvider).state();
    const QString noteId = opened.value_or(QString()).trimmed();
    if (noteId.isEmpty())
        return;
    ++m_localRestoreGeneration;
    m_localUiRestoreRequest = EditorUiRestoreRequest{noteId, QStringLiteral("layout_handoff"),
                                                     m_localRestoreGeneration, std::nullopt};
    // Applied now, while the view the note page saved is the newest: a request left for a
    // later rebuild would move the caret while the user types. A note still loading takes it
    // when it shows.
    syncFromSession();
    // The user was typing on the note page: the keys go on into this editor, once its caret is
    // back where the page left it.
    requestEditorFocus();
}

std::optional<EditorUiRestoreRequest> NoteEditorScreen::effectiveUiRestoreRequest() const {
    return m_uiRestoreRequest ? m_uiRestoreRequest : m_localUiRestoreRequest;
}

void NoteEditorScreen::setUiRestoreRequest(std::optional<EditorUiRestoreRequest> request) {
    m_uiRestoreRequest = std::move(request);
}

std::optional<QString> NoteEditorScreen::effectiveNoteId() const {
    return m_effectiveNoteId;
}

bool NoteEditorScreen::isNewNote() const {
    if (m_container.read(openedNoteIdProvider).state() || m_routeNoteId)
        return false;
    return m_container.read(noteEditorExplicitBlankSessionProvider).state();
}

void NoteEditorScreen::syncFromSession() {
    auto& session = m_container.read(noteEditorProvider);
    const NoteEditorState& state = session.state();
    // A failed load leaves the previous note's detail in the session; that note is not shown
    // as if it were the one being opened.
    const bool loadFailed = state.error && !state.isLoading && session.currentNoteId() &&
                            session.currentNoteId() != state.noteDetailId;
    if (loadFailed) {
        m_errorLabel->setText(*state.error);
        showBody(Body::error);
        return;
    }
    if (state.isLoading) {
        showBody(Body::loading);
        return;
    }
    if (!state.noteDetail && !session.currentNoteId() &&
        !m_container.read(noteEditorExplicitBlankSessionProvider).state()) {
        showBody(Body::empty);
        return;
    }
    const std::optional<QString> opened = m_container.read(openedNoteIdProvider).state();
    m_effectiveNoteId = opened ? opened : m_routeNoteId;
    updateToolsBar();
    // The content view takes the session's text, and keeps caret and undo history while the
    // session stays the same (a new note that got its id on its first save included).
    m_content->update(state.noteDetailId, !state.noteDetail, effectiveUiRestoreRequest());
    showBody(Body::editor);
}

void NoteEditorScreen::updateFormattingToolbar() {
    // The desktop editor in a wide window shows the formatting toolbar above its text.
    if (NoteEditorDesktopFormattingToolbar* toolbar = m_palette ? m_palette->toolbar() : nullptr)
        toolbar->setVisible(m_bodyKind == Body::editor && !m_hostedByNoteDetailRoute &&
                            window()->width() >= kDesktopModalMinWidth);
}

void NoteEditorScreen::showBody(Body body) {
    m_bodyKind = body;
    updateFormattingToolbar();
    switch (body) {
    case Body::loading:
        m_bodies->setCurrentWidget(m_loadingBody);
        break;
    case Body::error:
        m_bodies->setCurrentWidget(m_errorBody);
        break;
    case Body::empty:
        m_bodies->setCurrentWidget(m_emptyBody);
        break;
    case Body::editor:
        m_bodies->setCurrentWidget(m_content);
        break;
    }
}

void NoteEditorScreen::setLayoutNotice(std::optional<QString> notice) {
    m_layoutNotice = std::move(notice);
    if (m_layoutNotice && m_layoutNotice->isEmpty())
        m_layoutNotice.reset();
    m_notice->setVisible(m_layoutNotice.has_value());
    m_noticeGap->setVisible(!m_layoutNotice.has_value());
    m_notice->setToolTip(m_layoutNotice.value_or(QString()));
    updateNoticeText();
}

void NoteEditorScreen::updateNoticeText() {
    if (!m_layoutNotice)
        return;
    const int available = std::max(0, m_notice->width());
    m_notice->setText(
        m_notice->fontMetrics().elidedText(*m_layoutNotice, Qt::ElideRight, available));
}

void NoteEditorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFormattingToolbar();
    updateNoticeText();
    // A screen that is its own window sees its width here (tests, screenshots).
    if (window() == this) {
        onWindowWidthChanged(width());
        syncLayout();
    }
}

void NoteEditorScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top != this && top != m_observedWindow) {
        if (m_observedWindow)
            m_observedWindow->removeEventFilter(this);
        m_observedWindow = top;
        top->installEventFilter(this);
    }
    syncLayout();
}

bool NoteEditorScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_observedWindow && event->type() == QEvent::Resize) {
        onWindowWidthChanged(m_observedWindow->width());
        syncLayout();
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditorScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::LanguageChange)
        restyle();
}

void NoteEditorScreen::restyle() {
    const AppTheme& theme = AppTheme::current();
    m_notice->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurface)));
    // The bodies: the surface colour, the error in the error colour, the empty body muted.
    for (QWidget* body : {m_loadingBody, m_errorBody, m_emptyBody}) {
        setThemeColor(body, QPalette::Window, &AppColorScheme::surface);
    }
    m_loadingRing->setColor(theme.colors.primary);
    m_errorIcon->setPixmap(appIconPixmap(AppIconKind::errorOutline, 64, theme.colors.error));
    m_emptyIcon->setPixmap(appIconPixmap(AppIconKind::note, 64, theme.colors.onSurfaceVariant));
    m_emptyTitle->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    m_errorTitle->setText(tr("Failed to load note"));
    m_emptyTitle->setText(tr("Select a note to start editing"));
    m_propertiesButton->setToolTip(tr("Properties"));
    m_previewButton->setToolTip(tr("Preview"));
    m_paletteButton->setToolTip(tr("Command Palette"));
    for (QToolButton* button : {m_propertiesButton, m_previewButton, m_paletteButton})
        button->setAccessibleName(button->toolTip());
    updateToolsBar();
    updateNoticeText();
}

// ---- frame ----------------------------------------------------------------------------------

void NoteEditorScreen::buildFrame() {
    // Title on the left, the layout notice taking the room up to the buttons.
    auto* titleRow = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(titleRow);
    m_titleLayout = titleLayout;
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    QPointer<NoteEditorScreen> self(this);
    auto* title = new ToolsBarTitle(
        [self] {
            if (self)
                self->m_container.read(appCommandPaletteBusProvider)
                    .dispatch(QStringLiteral("editor.cmd.open_recent_notes"), self.data());
        },
        titleRow);
    m_title = title;
    m_title->setObjectName(QStringLiteral("editorToolsBarTitle"));
    applyTextRole(m_title, TextRole::TitleSmall);
    titleLayout->addWidget(m_title);
    titleLayout->addWidget(title->arrow());
    auto dispatch = [self](const char* commandId) {
        return [self, commandId] {
            if (self)
                self->m_container.read(appCommandPaletteBusProvider)
                    .dispatch(QLatin1String(commandId), self.data());
        };
    };
    m_searchTitle = new NoteEditorSearchIndicatorTitle(
        {.onClear = dispatch("editor.cmd.clear_find_results"),
         .onOpenFindReplace = dispatch("editor.cmd.find_replace"),
         .onPrevious = dispatch("editor.cmd.search_previous_match"),
         .onNext = dispatch("editor.cmd.search_next_match")},
        220, titleRow);
    m_searchTitle->hide();
    titleLayout->addWidget(m_searchTitle);
    m_notice = new QLabel(titleRow);
    m_notice->setObjectName(QStringLiteral("layoutNotice"));
    m_notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->setContentsMargins(8, 0, 12, 0);
    applyTextRole(m_notice, TextRole::LabelSmall);
    titleLayout->addWidget(m_notice, 1);
    m_noticeGap = new QWidget(titleRow);
    m_noticeGap->setFixedWidth(4);
    titleLayout->addWidget(m_noticeGap);

    m_propertiesButton = toolButton(QStringLiteral("editorPropertiesButton"), this);
    m_previewButton = toolButton(QStringLiteral("editorPreviewButton"), this);
    m_paletteButton = toolButton(QStringLiteral("editorCommandPaletteButton"), this);
    // The same requests the "app.cmd.toggle_properties" and "app.cmd.toggle_preview" commands make.
    connect(m_propertiesButton, &QToolButton::clicked, this, [this] {
        DesktopPanelToggleRequests::requestPropertiesFromContext(m_container, this);
    });
    connect(m_previewButton, &QToolButton::clicked, this, [this] {
        DesktopPanelToggleRequests::requestPreviewFromContext(m_container, this);
    });
    connect(m_paletteButton, &QToolButton::clicked, this, [this] { toggleCommandPalette(); });
    m_saveButton = new NoteEditorSaveButton(m_container, [this](const QString& commandId) {
        if (m_palette)
            m_palette->dispatchCommand(commandId);
    }, this);
    auto* toolbar = new DesktopWorkspaceToolbar(
        titleRow, {m_saveButton, m_propertiesButton, m_previewButton, m_paletteButton}, nullptr,
        this);
    toolbar->setObjectName(QStringLiteral("editorDesktopToolsBar"));
    m_toolsBar = toolbar;

    // The split: the editor, and the properties panel while it is shown inline.
    m_mainArea = new QWidget(this);
    m_mainArea->setObjectName(QStringLiteral("editorMainArea"));
    auto* mainLayout = new QVBoxLayout(m_mainArea);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    m_propertiesPanel = m_container.read(featureLinksProvider)
                            .buildNotePropertiesPanel(m_container, *m_editorStateProvider, {}, this);
    m_propertiesPanel->setObjectName(QStringLiteral("editorPropertiesPanel"));
    // Out of sight until the split places it: a panel closed at start would otherwise lie over
    // the title bar, where its parent puts it.
    m_propertiesPanel->hide();
    const DesktopLayoutState layout = m_container.read(desktopLayoutProvider).state();
    QList<SplitArea*> areas{new SplitArea(kMainAreaId, {.min = kMainMinWidth, .flex = 1.0})};
    if (layout.isPropertiesOpen)
        areas.append(new SplitArea(kPropertiesAreaId,
                                   {.min = DesktopLayoutState::kPropertiesMin,
                                    .max = DesktopLayoutState::kPropertiesMax,
                                    .size = layout.propertiesWidth}));
    m_splitController = new SplitViewController(areas, this);
    m_split = new SplitView(
        m_splitController,
        [this](const QString& id) -> QWidget* {
            if (id == kMainAreaId)
                return m_mainArea;
            if (id == kPropertiesAreaId)
                return m_propertiesPanel;
            return nullptr;
        },
        this);
    m_split->setTheme(buildDesktopSplitViewTheme());
    connect(m_split, &SplitView::dividerDragStarted, this,
            [](int) { fireAndForget(WebViewPointerBypass::enable(), {}); });
    connect(m_split, &SplitView::dividerDragEnded, this, [this](int) {
        fireAndForget(WebViewPointerBypass::disable(), {});
        persistDesktopEditorWidths();
    });
}

bool NoteEditorScreen::isWide() const {
    return window()->width() >= kWideMinWidth;
}

void NoteEditorScreen::syncLayout() {
    const bool wide = isWide();
    m_lastBuiltWide = wide;
    m_toolsBar->setVisible(wide);
    const DesktopLayoutState layout = m_container.read(desktopLayoutProvider).state();
    syncDesktopEditorAreas(wide ? DesktopPanelVisibilityPolicy::resolve(layout, window()->width())
                                : DesktopLayoutResolution::empty());
    updateToolsBar();
}

void NoteEditorScreen::syncDesktopEditorAreas(const DesktopLayoutResolution& resolution) {
    QStringList wanted{kMainAreaId};
    if (resolution.propertiesInline)
        wanted << kPropertiesAreaId;
    if (m_splitController->ids() == wanted) {
        // Only the limits again; the sizes the user dragged to stay.
        if (SplitArea* properties = m_splitController->areaById(kPropertiesAreaId)) {
            properties->setMin(DesktopLayoutState::kPropertiesMin);
            properties->setMax(DesktopLayoutState::kPropertiesMax);
        }
        return;
    }
    QList<SplitArea*> areas{new SplitArea(kMainAreaId, {.min = kMainMinWidth, .flex = 1.0})};
    if (resolution.propertiesInline)
        areas.append(new SplitArea(kPropertiesAreaId,
                                   {.min = DesktopLayoutState::kPropertiesMin,
                                    .max = DesktopLayoutState::kPropertiesMax,
                                    .size = resolution.propertiesWidth}));
    m_splitController->setAreas(areas);
}

void NoteEditorScreen::persistDesktopEditorWidths() {
    SplitArea* properties = m_splitController->areaById(kPropertiesAreaId);
    if (!properties || !properties->size())
        return;
    // The notifier clamps the width and ignores changes under half a pixel.
    fireAndForget(m_container.read(desktopLayoutProvider).setPropertiesWidth(*properties->size()),
                  QStringLiteral("store properties width"));
}

void NoteEditorScreen::updateToolsBar() {
    const AppTheme& theme = AppTheme::current();
    const DesktopLayoutState layout = m_container.read(desktopLayoutProvider).state();
    const IconButtonStyleSpec style = DesktopCompactContext::toolbarIconButtonStyle(theme);
    const int iconSize = px(style.iconSize);
    const int size = px(style.size);
    const QColor color = theme.colors.onSurfaceVariant;
    // The bar follows every change of the session, each keystroke's included: icons are drawn
    // again only when they look different.
    auto setToolIcon = [&](QToolButton* button, NoteEditorToolIcon kind) {
        const QString key =
            QStringLiteral("%1/%2/%3").arg(int(kind)).arg(iconSize).arg(color.rgba());
        if (button->property("toolIconKey").toString() == key)
            return;
        button->setProperty("toolIconKey", key);
        button->setIcon(noteEditorToolIcon(kind, iconSize, color));
    };
    setToolIcon(m_propertiesButton, layout.isPropertiesOpen ? NoteEditorToolIcon::infoFilled
                                                            : NoteEditorToolIcon::infoOutlined);
    setToolIcon(m_previewButton, layout.isPreviewOpen ? NoteEditorToolIcon::previewFilled
                                                      : NoteEditorToolIcon::previewOutlined);
    setToolIcon(m_paletteButton, NoteEditorToolIcon::paletteList);
    for (QToolButton* button : {m_propertiesButton, m_previewButton, m_paletteButton}) {
        button->setIconSize(QSize(iconSize, iconSize));
        button->setFixedSize(size, size);
    }

    QString title;
    QString counter;
    const QString keyword =
        m_searchIndicator && m_searchIndicator->state().isActive()
            ? m_searchIndicator->state().keyword.trimmed()
            : QString();
    if (!keyword.isEmpty()) {
        // The selected match counts as current even when it was selected by hand.
        const std::optional<int> current =
            m_content ? m_content->findSelectedSearchMatchIndex(m_searchIndicator->state().matches)
                      : std::nullopt;
        counter = formatSearchMatchCounter(m_searchIndicator->state(), current);
        title = QStringLiteral("\u201C%1\u201D  %2").arg(keyword, counter);
    }
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    const bool deleted = state.noteDetail && isNoteInTrash(state.noteDetail->deletedAt);
    if (keyword.isEmpty())
        title = noteEditorHeaderTitleText(!m_effectiveNoteId && !state.noteDetailId, deleted);
    if (m_title->text() != title)
        m_title->setText(title);
    m_title->setVisible(keyword.isEmpty());
    static_cast<ToolsBarTitle*>(m_title)->setDeleted(deleted);
    m_searchTitle->setVisible(!keyword.isEmpty());
    if (!keyword.isEmpty())
        m_searchTitle->setSession(m_searchIndicator->state(), counter);
}

// ---- panel toggles and adaptive sheets ------------------------------------------------------

void NoteEditorScreen::handlePanelToggle(SheetKind kind) {
    auto& layoutNotifier = m_container.read(desktopLayoutProvider);
    const DesktopLayoutState layout = layoutNotifier.state();
    const bool properties = kind == SheetKind::properties;
    if (m_activeSheetKind == kind) {
        requestDismissActiveSheet();
        return;
    }
    if (properties ? layout.isPropertiesOpen : layout.isPreviewOpen) {
        fireAndForget(properties ? layoutNotifier.setPropertiesOpen(false)
                                 : layoutNotifier.setPreviewOpen(false),
                      QStringLiteral("close editor panel"));
        return;
    }
    const double width = window()->width();
    const QString panel = properties ? QStringLiteral("properties") : QStringLiteral("preview");
    appLog().debug(DesktopPanelVisibilityPolicy::buildInlineDecisionDebugReport(layout, panel, width));
    const bool inlineFits =
        properties ? DesktopPanelVisibilityPolicy::wouldOpenPropertiesInline(layout, width)
                   : DesktopPanelVisibilityPolicy::wouldOpenPreviewInline(layout, width);
    if (inlineFits) {
        fireAndForget(properties ? layoutNotifier.setPropertiesOpen(true)
                                 : layoutNotifier.setPreviewOpen(true),
                      QStringLiteral("open editor panel"));
        return;
    }
    if (m_activeSheetKind)
        requestDismissActiveSheet();
    fireAndForget(showAdaptiveSheet(kind), QStringLiteral("editor sheet"));
}

QWidget* NoteEditorScreen::buildSheetContent(SheetKind kind) {
    if (kind == SheetKind::properties) {
        QWidget* panel = m_container.read(featureLinksProvider)
                             .buildNotePropertiesPanel(m_container, *m_editorStateProvider);
        panel->setObjectName(QStringLiteral("editorPropertiesSheetPanel"));
        return panel;
    }
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    NotePreviewArgs args;
    args.title = state.noteDetail ? state.noteDetail->title : QString();
    args.content = state.content;
    args.renderMode = PreviewRenderMode::webview;
    const std::optional<QString> opened = m_container.read(openedNoteIdProvider).state();
    args.noteId = opened ? opened : m_routeNoteId;
    args.attachedToEditor = true;
    args.floatingInEditor = true;
    return m_container.read(featureLinksProvider).buildNotePreview(m_container, args);
}

QCoro::Task<void> NoteEditorScreen::showAdaptiveSheet(SheetKind kind) {
    QPointer<NoteEditorScreen> self(this);
    auto& coordinator = m_container.read(appModalLayerCoordinatorProvider);
    QPointer<AppModalLayerCoordinator> guard(&coordinator);
    const AppModalSurfaceId surface = kind == SheetKind::preview
                                          ? AppModalSurfaceId::previewSheet
                                          : AppModalSurfaceId::propertiesSheet;
    // Built before the co_await: g++ 12 destroys a lambda temporary inside a co_await twice.
    auto serial = std::make_shared<quint64>(0);
    AppModalLayerCoordinator::OpenFunction opener = [self, kind, serial]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        *serial = ++self->m_sheetSerial;
        self->m_activeSheetKind = kind;
        self->m_dismissActiveSheet = nullptr;
        self->m_sheetDismissRequested = false;

        auto* page = new QWidget;
        page->setObjectName(kind == SheetKind::preview ? QStringLiteral("previewSheetPage")
                                                       : QStringLiteral("propertiesSheetPage"));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The preview brings its own bar with the title and its actions: a second title above
        // it would say "Preview" twice.
        if (kind == SheetKind::properties) {
            auto* title = new QLabel(tr("Properties"), page);
            title->setObjectName(QStringLiteral("editorSheetTitle"));
            title->setContentsMargins(16, 12, 16, 8);
            applyTextRole(title, TextRole::TitleMedium);
            column->addWidget(title);
        }
        column->addWidget(self->buildSheetContent(kind), 1);

        auto* sheet =
            new LeftSideSheet(self->window(), page, LeftSideSheet::trailingSheetOptions());
        sheet->setObjectName(QStringLiteral("editorAdaptiveSheet"));
        self->m_sheet = sheet;
        QPointer<LeftSideSheet> sheetGuard(sheet);
        self->m_dismissActiveSheet = [sheetGuard] {
            if (sheetGuard && !sheetGuard->isClosed())
                sheetGuard->close();
        };
        std::exception_ptr failure;
        try {
            co_await sheet->exec();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            appLog().error(QStringLiteral("showing the editor's side panel failed"));
    };
    co_await coordinator.requestOpen(surface, std::move(opener));
    if (guard)
        guard->notifyClosed(surface);
    // A sheet that replaced this one keeps its state.
    if (self && *serial == self->m_sheetSerial) {
        self->m_activeSheetKind.reset();
        self->m_dismissActiveSheet = nullptr;
        self->m_sheetDismissRequested = false;
    }
}

void NoteEditorScreen::requestDismissActiveSheet() {
    // Before the sheet's page exists there is nothing to close.
    if (m_sheetDismissRequested || !m_dismissActiveSheet)
        return;
    m_sheetDismissRequested = true;
    m_dismissActiveSheet();
}

void NoteEditorScreen::onWindowWidthChanged(double width) {
    if (!m_activeSheetKind)
        return;
    const std::optional<double> before = m_lastSheetMetricsWidth;
    m_lastSheetMetricsWidth = width;
    if (before && std::abs(width - *before) >= 1) {
        QPointer<NoteEditorScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->requestDismissActiveSheet();
        });
    }
}

// ---- command palette ------------------------------------------------------------------------

void NoteEditorScreen::requestEditorFocus() {
    m_content->requestEditorFocus();
}

void NoteEditorScreen::toggleCommandPalette() {
    // The palette belongs to the desktop editor; the note page's editor has none.
    if (NoteEditorPaletteHost* host = m_palette ? m_palette->paletteHost() : nullptr)
        host->toggle();
}

bool NoteEditorScreen::isCommandPaletteOpen() const {
    NoteEditorPaletteHost* host = m_palette ? m_palette->paletteHost() : nullptr;
    return host && host->isOpen();
}

bool NoteEditorScreen::isCommandPaletteOpening() const {
    NoteEditorPaletteHost* host = m_palette ? m_palette->paletteHost() : nullptr;
    return host && host->isOpening();
}

LeftSideSheet* NoteEditorScreen::activeSheetWidget() const {
    return m_sheet;
}

QString NoteEditorScreen::toolsBarTitle() const {
    return m_title->text();
}
