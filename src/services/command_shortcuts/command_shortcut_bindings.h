#pragma once

#include "services/command_shortcuts/chord.h"
#include "services/command_shortcuts/command_shortcuts_file.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QKeyEvent;

// Where a shortcut may fire.
enum class ShortcutScope : quint8 {
    app = 0x1,
    editor = 0x2,
    palette = 0x4,
    noteList = 0x8,
    modal = 0x10,
    // No open surface or page holds typed input it has not saved: leaving the application
    // loses nothing.
    nothingUnsaved = 0x20,
};
Q_DECLARE_FLAGS(ShortcutScopes, ShortcutScope)
Q_DECLARE_OPERATORS_FOR_FLAGS(ShortcutScopes)

// The scopes each command fires in.
class CommandShortcutDefaultScopes {
public:
    static ShortcutScopes forCommandId(const QString& commandId);
    static QHash<QString, ShortcutScopes> forCommandIds(const QStringList& commandIds);
};

// Which scopes are active, from where the focus is, which modal surface is open (and whether it
// holds unsaved input) and whether a chord is being recorded.
class CommandShortcutScopeResolver {
public:
    static ShortcutScopes resolve(bool editorFocused, bool commandPaletteOpen,
                                  bool otherModalOpen, bool holdsInput, bool noteListFocused,
                                  bool recording);
    // False when either set is empty; else whether they share a scope.
    static bool allowsDispatch(ShortcutScopes active, ShortcutScopes commandScopes);
};

// The effective shortcut table: the shipped defaults with the user's chords laid over them.
// Replaced whole on every reload; an empty table stands in while none is loaded.
struct CommandShortcutBindings {
    // At most one activator per command and one command per activator, in table order.
    QList<QPair<ChordActivator, QString>> activatorToCommandId;
    QHash<QString, ShortcutScopes> scopesByCommandId;
    QHash<QString, QString> displayLabelByCommandId;
    OrderedChordMap effectiveChordByCommandId;
    OrderedChordMap defaultChordByCommandId;
    OrderedChordMap userChordByCommandId;
    // Why the user's file was not used (unreadable or malformed); empty when it was.
    QString userFileProblem;

    // The label shown next to a command ("Ctrl+Shift+P"), empty when it has none.
    QString labelFor(const QString& commandId) const;
    std::optional<QString> commandForActivator(const ChordActivator& activator) const;
    // The command a key press triggers in the active scopes, or none: none also when the
    // matching command may not fire there.
    std::optional<QString> commandFor(const QKeyEvent& event, ShortcutScopes active) const;
    std::optional<QString> commandFor(const NormalisedKeyPress& press,
                                      ShortcutScopes active) const;

    // The entries whose command may fire in the active scopes, in table order.
    QList<QPair<ChordActivator, QString>> activatorMapForScopes(ShortcutScopes active) const;
    bool allowsDispatch(const QString& commandId, ShortcutScopes active) const;

    bool operator==(const CommandShortcutBindings&) const = default;
};

class CommandShortcutBindingsBuilder {
public:
    // Defaults first (the first default to claim an activator keeps it), then the user's chords
    // (each takes its activator; among them the later one wins). A blank user chord unbinds.
    static CommandShortcutBindings build(const OrderedChordMap& defaults,
                                         const OrderedChordMap& user);
    // The other command holding the chord's activator in `bindings`, or none (also for a chord
    // that does not parse, or one held by `commandId` itself).
    static std::optional<QString> findConflictCommandId(const CommandShortcutBindings& bindings,
                                                        const QString& chord,
                                                        const QString& commandId);
};

namespace command_ids {
inline const QString kToggleCommandPalette = QStringLiteral("editor.cmd.toggle_command_palette");
inline const QString kOpenRecentNotes = QStringLiteral("editor.cmd.open_recent_notes");
inline const QString kFocusNoteListSearch = QStringLiteral("app.cmd.focus_note_list_search");
inline const QString kQuit = QStringLiteral("app.cmd.quit");
} // namespace command_ids
