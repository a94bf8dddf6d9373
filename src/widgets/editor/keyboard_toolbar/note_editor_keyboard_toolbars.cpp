/*
 * Wires the keyboard toolbar widget to one editor. The constructor creates the helpers, connects
 * the editor's text and the application state to the right action, and fills the widget's inputs
 * with callbacks and bare pointers to those helpers. Commands from the bars, and the find and
 * replace request of a user command's result, pass through one dispatch method. Because the widget
 * points at the helpers, it has to be destroyed before them.
 */
#include "widgets/editor/keyboard_toolbar/note_editor_keyboard_toolbars.h"

#include "providers/note_editor_notifier.h"
#include "utils/keyboard_state_manager.h"
#include "widgets/editor/editor_user_commands.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/keyboard_toolbar/note_editor_primary_toolbar.h"
#include "widgets/editor/keyboard_toolbar/note_editor_secondary_toolbar.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/keyboard_toolbar/note_user_commands_panel.h"
#include "widgets/editor/keyboard_toolbar/primary_toolbar_right_action.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"

#include <QGuiApplication>

NoteEditorKeyboardToolbars::NoteEditorKeyboardToolbars(NoteEditorContent& content,
                                                       NoteEditorToolbarNotifier& notifier,
                                                       NoteEditorCursorTouchpadAdapter* touchpad)
    : m_content(content), m_scroll(std::make_unique<ToolbarScrollPosition>()),
      m_rightAction(std::make_unique<PrimaryToolbarRightActionController>()) {
    NoteBodyEditor* editor = content.editor();
    // The editor already holds its note when the toolbars are made, so this first session is
    // reported by hand; later ones arrive through onNoteSessionStart.
    m_rightAction->onNoteSessionStart(editor->text());
    // The controller is the context object, so the connection ends with it. It is destroyed before
    // the scroll position, which the handler also uses.
    connect(editor, &QPlainTextEdit::textChanged, m_rightAction.get(), [this, editor] {
        m_rightAction->onContentTextChanged(editor->text());
        // A template with placeholders brings the first page back, where its buttons are.
        if (TemplateSessionManager* templates = m_content.templateManager();
            templates && templates->session().isActive())
            m_scroll->jumpToFirstPage();
    });
    // The application outlives this object, so this connection too is bound to the controller's
    // life.
    connect(qApp, &QGuiApplication::applicationStateChanged, m_rightAction.get(),
            [this](Qt::ApplicationState state) { m_rightAction->onAppLifecycleState(state); });

    ProviderContainer& container = content.container();
    // The epoch is read from the provider at each call of the callback, so it is the current one
    // and not that of construction time.
    m_userCommands = std::make_unique<EditorUserCommands>(
        container, content.commands(), &content, [container = &container] {
            return QString::number(container->read(noteEditorProvider).sessionEpoch());
        });
    // The keyboard toolbar keeps a failure up a little longer than the palette.
    m_userCommands->setFailureToastMs(10000);
    // A result can arrive after the notifier is gone; it is then dropped.
    m_userCommands->setResultHandler(
        [this, notifier = QPointer<NoteEditorToolbarNotifier>(&notifier)](const QString& result) {
            if (notifier)
                applyUserCommandResult(result, *notifier, [this] {
                    dispatch(QStringLiteral("editor.cmd.find_replace"));
                });
        });

    auto dispatch = [this](const QString& id) { this->dispatch(id); };
    NoteEditorToolbarWidget::Inputs inputs;
    inputs.notifier = &notifier;
    inputs.primary.commands = &content.commands();
    inputs.primary.notifier = &notifier;
    inputs.primary.dispatch = dispatch;
    inputs.primary.scrollPosition = m_scroll.get();
    inputs.primary.rightAction = m_rightAction.get();
    inputs.secondary.commands = &content.commands();
    inputs.secondary.touchpad = touchpad;
    inputs.secondary.notifier = &notifier;
    inputs.secondary.dispatch = dispatch;
    // The bare pointer stays valid for the widget, which the destructor deletes while the commands
    // still exist.
    inputs.secondary.runUserCommand = [commands = m_userCommands.get()](const QString& key) {
        commands->runById(key);
    };
    inputs.secondary.loadUserCommands = NoteUserCommandsPanel::coreLoader(container);
    inputs.initialKeyboardEvent = content.keyboardState().currentEvent();
    // The keyboard state manager already follows the input method's inset.
    inputs.insets = [this] {
        // Read live at each call, since keyboard and window can change their size at any time.
        NoteEditorToolbarWidget::WindowInsets insets;
        insets.keyboardInset = m_content.keyboardState().currentInset();
        insets.windowHeight = m_content.window()->height();
        return insets;
    };
    inputs.onLayoutChanged = [this] { emit layoutChanged(); };
    // Created without a parent; whoever places it in a layout gives it one, and the guarded
    // pointer notices if that parent deletes it.
    m_widget = new NoteEditorToolbarWidget(std::move(inputs));
}

NoteEditorKeyboardToolbars::~NoteEditorKeyboardToolbars() {
    // Runs before the members are destroyed, so the widget never sees dead helpers. If its slot
    // deleted it already, the pointer is null and this does nothing.
    delete m_widget.data();
}

// Goes through the command palette when the content has one, and straight to the command manager
// otherwise.
void NoteEditorKeyboardToolbars::dispatch(const QString& commandId) {
    if (NoteEditorCommandPalettePart* palette = m_content.commandPaletteDelegate())
        palette->dispatchCommand(commandId);
    else
        m_content.commands().runCommand(commandId);
}

void NoteEditorKeyboardToolbars::onNoteSessionStart(const QString& text) {
    m_rightAction->onNoteSessionStart(text);
}

void NoteEditorKeyboardToolbars::onEditorFocused() {
    m_rightAction->onFirstFocusInSession();
}
