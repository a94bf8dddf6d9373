#pragma once

#include "models/async_value.h"
#include "platform/completer.h"
#include "platform/state_container.h"
#include "services/command_shortcuts/command_shortcut_bindings.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The effective shortcut table, loaded on first read from the shipped defaults and the user's
// file, replaced whole on every reload. Changes run one after another, each seeing the table
// the one before it left, so two quick recordings of the same chord cannot both be stored.
class CommandShortcutBindingsNotifier final
    : public StateNotifier<AsyncValue<CommandShortcutBindings>> {
public:
    explicit CommandShortcutBindingsNotifier(Ref& ref);

    // The loaded table, or an empty one while none is loaded.
    const CommandShortcutBindings& bindingsOrEmpty() const;

    // Stores `chord` as the command's own chord unless another command holds it; then returns
    // that command's id and stores nothing. Failures are logged and passed on.
    QCoro::Task<std::optional<QString>> setUserChord(QString chord, QString commandId);
    // Drops the command's own chord (it falls back to its default) and reloads.
    QCoro::Task<void> clearUserOverride(QString commandId);
    QCoro::Task<void> reload();

private:
    // Waits for the change before it; the returned completer ends this one's turn.
    class Turn;
    QCoro::Task<void> loadNow();

    std::shared_ptr<Completer<bool>> m_lastTurn;
};

inline const NotifierProvider<CommandShortcutBindingsNotifier> commandShortcutBindingsProvider;

struct CommandShortcutFocusState {
    // The note editor's text area has the keyboard focus.
    bool editorFocused = false;
    // The note list or its search field has the keyboard focus.
    bool noteListFocused = false;

    bool operator==(const CommandShortcutFocusState&) const = default;
};

class CommandShortcutFocusScopeNotifier final : public StateNotifier<CommandShortcutFocusState> {
public:
    void setEditorFocused(bool focused) {
        setState({focused, state().noteListFocused});
    }
    void setNoteListFocused(bool focused) {
        setState({state().editorFocused, focused});
    }
};

inline const NotifierProvider<CommandShortcutFocusScopeNotifier> commandShortcutFocusScopeProvider;

// True while a chord is being recorded; then no shortcut fires.
class CommandPaletteShortcutRecordingNotifier final : public StateNotifier<bool> {
public:
    CommandPaletteShortcutRecordingNotifier() : StateNotifier<bool>(false) {}
    void setActive(bool active) { setState(active); }
};

inline const NotifierProvider<CommandPaletteShortcutRecordingNotifier>
    commandPaletteShortcutRecordingProvider;

// Whether a page or a card holds typed input it has not saved (a token typed on the deploy
// page, a name typed on the new space card), by the pages and cards that do.
class ModalUnsavedInputNotifier final : public StateNotifier<bool> {
public:
    ModalUnsavedInputNotifier() : StateNotifier<bool>(false) {}
    void setUnsaved(const void* owner, bool unsaved);

private:
    QSet<const void*> m_owners;
};

inline const NotifierProvider<ModalUnsavedInputNotifier> modalUnsavedInputProvider;

// The active shortcut scopes, from the open modal surface (and whether it holds unsaved input),
// the focus and the recording flag.
ShortcutScopes computeCommandShortcutScopes(Ref& ref);
inline const DerivedProvider<ShortcutScopes> commandShortcutScopeSnapshotProvider{
    [](Ref& ref) { return computeCommandShortcutScopes(ref); }};
