#pragma once

#include "models/command_palette/command_palette_entry.h"
#include "platform/state_container.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The registry's state: sources in the order of their first registration (since their last
// removal) and each source's current entries.
struct CommandPaletteRegistrySnapshot {
    QStringList sourceOrder;
    QHash<QString, QList<CommandPaletteEntry>> entriesBySource;

    bool operator==(const CommandPaletteRegistrySnapshot&) const = default;
};

// Every command source hands its whole current list here under its source id.
class CommandPaletteRegistryNotifier final : public StateNotifier<CommandPaletteRegistrySnapshot> {
public:
    static inline const QString kAppSource = QStringLiteral("app");
    static inline const QString kEditorBuiltinSource = QStringLiteral("note_editor.builtin");
    static inline const QString kEditorExtendedSource = QStringLiteral("note_editor.extended");

    CommandPaletteRegistryNotifier() = default;

    // Replaces the source's entries; a new source goes to the end of the order.
    void registerSource(const QString& sourceId, const QList<CommandPaletteEntry>& entries);
    void unregisterSource(const QString& sourceId);
};

inline const NotifierProvider<CommandPaletteRegistryNotifier> commandPaletteRegistryProvider;

// The chord labels shown beside the commands, by command id. Empty until the shortcut
// bindings publish theirs (they set it whenever their table changes).
class CommandShortcutLabelsNotifier final : public StateNotifier<QHash<QString, QString>> {
public:
    CommandShortcutLabelsNotifier() = default;

    void setLabels(QHash<QString, QString> labels) { setState(std::move(labels)); }
    QString labelFor(const QString& commandId) const { return state().value(commandId); }
};

inline const NotifierProvider<CommandShortcutLabelsNotifier> commandShortcutLabelsProvider;

// The entries with duplicate ids removed: a later source's entry replaces an earlier one's at
// the place where the id first appeared.
QList<CommandPaletteEntry> mergeCommandPaletteEntries(const CommandPaletteRegistrySnapshot& snapshot);

// Group order: "core", "Editor", "Find", "Note", "View", then "Extended" and anything else.
int commandPaletteGroupRank(const QString& group);
// The group's title in the interface's language; an unknown group is its own title.
QString localizedCommandPaletteGroupLabel(const QString& group);

// The merged entries as palette rows, sorted by group rank and then merge order.
QList<CommandPaletteDisplayRow>
buildMergedDisplayRows(const QHash<QString, QString>& shortcutLabels,
                       const CommandPaletteRegistrySnapshot& snapshot);

// The rows the palette shows, in the application's chosen language.
extern const DerivedProvider<QList<CommandPaletteDisplayRow>> commandPaletteMergedRowsProvider;
