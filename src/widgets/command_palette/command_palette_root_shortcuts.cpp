/*
 * Turns key presses in one window into commands through an event filter on the whole application,
 * and tells the shortcut scopes where the focus is. A press is looked up in the bindings table
 * against the active scopes; a match is claimed at its ShortcutOverride and dispatched at the
 * KeyPress that follows, while other keys travel on. Focus changes switch the editor and note list
 * scopes, the editor's end being delayed by a timer, so a lookup may still see the editor scope
 * just after the focus has left. Changes of the table are listened to for reporting a problem with
 * the user's file.
 */
#include "widgets/command_palette/command_palette_root_shortcuts.h"

#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/command_shortcut_providers.h"
#include "services/command_shortcuts/command_shortcut_dispatch.h"
#include "utils/show_toast.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/shortcut_focus_area.h"

#include <QApplication>
#include <QKeyEvent>

CommandPaletteRootShortcuts::CommandPaletteRootShortcuts(ProviderContainer& container,
                                                         QWidget* child, QWidget* parent)
    : PassThroughHost(child, parent), m_container(container) {
    auto& dispatch = container.read(commandShortcutDispatchProvider);
    if (!dispatch.hasHandler()) {
        // Without the palette (this layer on its own) chords go straight to the command bus.
        QPointer<CommandPaletteRootShortcuts> self(this);
        // The destructor does not take the handler back, so it captures the container and a
        // QPointer instead of this. Once the widget is gone, self.data() is null and the command
        // is dispatched without a context widget.
        ProviderContainer* owner = &container;
        dispatch.setHandler([self, owner](const QString& commandId) {
            owner->read(appCommandPaletteBusProvider).dispatch(commandId, self.data());
            return true;
        });
    }

    m_editorFocusLoss.setSingleShot(true);
    m_editorFocusLoss.setInterval(kEditorFocusLossDelayMs);
    connect(&m_editorFocusLoss, &QTimer::timeout, this, [this] {
        m_container.read(commandShortcutFocusScopeProvider).setEditorFocused(false);
    });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    qApp->installEventFilter(this);

    container.listen(commandShortcutBindingsProvider, this,
                     [this](const auto&, const auto&) { onBindingsChanged(); });
    // Covers a table that is already loaded. If the listener reports the same table too, the
    // comparison with m_lastUserFileProblem keeps the toast from appearing twice.
    onBindingsChanged();
}

CommandPaletteRootShortcuts::~CommandPaletteRootShortcuts() {
    qApp->removeEventFilter(this);
}

std::optional<QString> CommandPaletteRootShortcuts::commandFor(const QKeyEvent& event) const {
    const ShortcutScopes active = m_container.read(commandShortcutScopeSnapshotProvider);
    if (!active)
        return std::nullopt;
    return m_container.read(commandShortcutBindingsProvider)
        .bindingsOrEmpty()
        .commandFor(event, active);
}

bool CommandPaletteRootShortcuts::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Only key presses for this window, each seen once (at its receiver, not its parents).
    if (!target || target->window() != window())
        return false;
    QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : window();
    if (target != receiver)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto commandId = commandFor(*key);
    if (!commandId)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Keeps the chord from the widget's own shortcuts; the press itself comes next.
        key->accept();
        return true;
    }
    // Automatic repeats of a held chord run the command again, as a held key types again.
    appLog().debug(QStringLiteral("[Shortcuts] ") + *commandId);
    m_container.read(commandShortcutDispatchProvider).dispatch(*commandId);
    key->accept();
    return true;
}

// A null now, as when the application loses the focus, counts as outside both areas: the note list
// scope ends at once, the editor scope after the delay.
void CommandPaletteRootShortcuts::onFocusChanged(QWidget* now) {
    auto& focus = m_container.read(commandShortcutFocusScopeProvider);
    const bool inWindow = now && now->window() == window();
    if (inWindow && isInShortcutFocusArea(now, ShortcutFocusArea::editor)) {
        m_editorFocusLoss.stop();
        focus.setEditorFocused(true);
    } else if (focus.state().editorFocused && !m_editorFocusLoss.isActive()) {
        // A running timer is not restarted by further focus moves, so the scope ends 100 ms after
        // the first loss unless the editor regains the focus before that.
        m_editorFocusLoss.start();
    }
    focus.setNoteListFocused(inWindow && isInShortcutFocusArea(now, ShortcutFocusArea::noteList));
}

void CommandPaletteRootShortcuts::onBindingsChanged() {
    const CommandShortcutBindings* bindings =
        m_container.read(commandShortcutBindingsProvider).state().value();
    if (!bindings)
        return;
    const QString problem = bindings->userFileProblem;
    if (problem == m_lastUserFileProblem)
        return;
    // An empty problem is stored as well, so a file that is mended and then breaks in the same way
    // is reported again.
    m_lastUserFileProblem = problem;
    if (problem.isEmpty())
        return;
    showToast(tr("Your shortcuts file cannot be used, so your own shortcuts are off until it is "
                 "fixed: %1")
                  .arg(problem),
              ToastType::Error);
}
