#include "app/startup_key_hold.h"

#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/privacy_consent_notifier.h"
#include "widgets/app/policy_consent_dialog.h"
#include "widgets/editor/editor_focus.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_content.h"

#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

namespace {

NoteBodyEditor* shownEditor(QMainWindow* window) {
    for (NoteBodyEditor* editor : window->findChildren<NoteBodyEditor*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

bool consentCardShown(QMainWindow* window) {
    for (PolicyConsentDialog* card : window->findChildren<PolicyConsentDialog*>())
        if (card->isVisible())
            return true;
    return false;
}

} // namespace

KeyInputHold::Handle StartupKeyHold::begin(QMainWindow* window) {
    return KeyInputHold::hold(window, QStringLiteral("the restored note"), kLimit);
}

bool StartupKeyHold::editorReady(ProviderContainer& container, QMainWindow* window) {
    // A start that asks for consent first: the keys go to its card once it shows, and none
    // into the note behind it before the user agreed.
    if (!container.read(privacyConsentProvider).state() && !consentCardShown(window))
        return false;
    // Nothing restored: the keys go wherever the focus is.
    const std::optional<QString> opened = container.read(openedNoteIdProvider).state();
    if (!opened || opened->trimmed().isEmpty())
        return window->centralWidget() != nullptr;
    // A narrow window shows the list first and then opens the note on its own page: the keys
    // wait for that page's editor.
    NoteBodyEditor* editor = shownEditor(window);
    if (!editor || !editor->isLayoutReady())
        return false;
    const NoteEditorState& state = container.read(noteEditorProvider).state();
    if (state.isLoading || state.noteDetailId != opened->trimmed() ||
        editor->text() != state.content)
        return false;
    // Typed before the caret is back, the keys would land where loading left it.
    for (QObject* parent = editor->parent(); parent; parent = parent->parent())
        if (auto* content = qobject_cast<NoteEditorContent*>(parent))
            return !content->isAwaitingViewRestore();
    return true;
}

QCoro::Task<void> StartupKeyHold::handOnWhenReady(ProviderContainer& container,
                                                  QMainWindow* window,
                                                  KeyInputHold::Handle keys) {
    QPointer<QMainWindow> guard(window);
    // Without the core there is no editor: the start-up screen says why.
    if (!container.read(coreLibraryBootstrapProvider).state().isReady)
        co_return;
    QElapsedTimer clock;
    clock.start();
    while (guard && !editorReady(container, guard) && clock.elapsed() < kLimit.count()) {
        // The store is open by now: a page without an editor (another tab shown) has had
        // time enough to show one.
        if (clock.elapsed() > kNoEditorLimit.count() && !shownEditor(guard))
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    if (!guard)
        co_return;
    // A few turns more for what the restore set off (the focus, the scroll) to settle.
    for (int turn = 0; turn < 3; ++turn)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!guard)
        co_return;
    QWidget* focus = QApplication::focusWidget();
    const bool fieldHasFocus = focus && focus->window() == guard && takesTypedText(focus);
    if (KeyInputHold::waitingKeys(guard) > 0 && !fieldHasFocus)
        if (NoteBodyEditor* editor = shownEditor(guard))
            editor->requestFocus();
    keys.reset();
}
