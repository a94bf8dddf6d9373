#include "services/command_shortcuts/command_shortcut_bindings.h"

#include "platform/logger.h"

#include <QKeyEvent>

namespace {

QString quoted(const QString& text) { return u'"' + text + u'"'; }

qsizetype indexOfActivator(const QList<QPair<ChordActivator, QString>>& table,
                           const ChordActivator& activator) {
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table.at(i).first == activator)
            return i;
    }
    return -1;
}

enum class ChordSource { defaults, user };

void applyChord(QList<QPair<ChordActivator, QString>>& table, const QString& commandId,
                const QString& chord, ChordSource source) {
    const QString trimmed = chord.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto activator = ChordParser::tryParse(trimmed);
    if (!activator)
        return;
    table.removeIf([&](const auto& entry) { return entry.second == commandId; });
    const qsizetype held = indexOfActivator(table, *activator);
    if (held >= 0) {
        const QString holder = table.at(held).second;
        if (source == ChordSource::defaults) {
            appLog().warning(QStringLiteral("CommandShortcutBindingsBuilder: dropping default ") +
                             quoted(commandId) + QStringLiteral(", activator already used by ") +
                             quoted(holder) + QStringLiteral(" for ") + quoted(trimmed));
            return;
        }
        table.removeAt(held);
        appLog().info(QStringLiteral("CommandShortcutBindingsBuilder: user ") + quoted(commandId) +
                      QStringLiteral(" replaced ") + quoted(holder) +
                      QStringLiteral(" on activator for ") + quoted(trimmed));
    }
    table.append({*activator, commandId});
}

} // namespace

ShortcutScopes CommandShortcutDefaultScopes::forCommandId(const QString& commandId) {
    if (commandId == command_ids::kToggleCommandPalette)
        return ShortcutScope::app | ShortcutScope::editor | ShortcutScope::palette;
    if (commandId == command_ids::kOpenRecentNotes)
        return ShortcutScope::app | ShortcutScope::editor;
    if (commandId == command_ids::kFocusNoteListSearch)
        return ShortcutScope::app | ShortcutScope::noteList;
    // Quitting saves the note and the window; only a form's typed input would be lost.
    if (commandId == command_ids::kQuit)
        return ShortcutScope::nothingUnsaved;
    if (commandId.startsWith(QLatin1String("app.cmd.")))
        return ShortcutScope::app;
    if (commandId.startsWith(QLatin1String("editor.cmd.")) ||
        commandId.startsWith(QLatin1String("editor.user_cmd.")))
        return ShortcutScope::editor;
    return ShortcutScope::app;
}

QHash<QString, ShortcutScopes>
CommandShortcutDefaultScopes::forCommandIds(const QStringList& commandIds) {
    QHash<QString, ShortcutScopes> scopes;
    for (const QString& id : commandIds)
        scopes.insert(id, forCommandId(id));
    return scopes;
}

ShortcutScopes CommandShortcutScopeResolver::resolve(bool editorFocused, bool commandPaletteOpen,
                                                     bool otherModalOpen, bool holdsInput,
                                                     bool noteListFocused, bool recording) {
    if (recording)
        return {};
    const ShortcutScopes atRest =
        holdsInput ? ShortcutScopes() : ShortcutScopes(ShortcutScope::nothingUnsaved);
    if (commandPaletteOpen)
        return ShortcutScope::palette | atRest;
    if (otherModalOpen)
        return ShortcutScope::modal | atRest;
    ShortcutScopes scopes = ShortcutScope::app | atRest;
    if (editorFocused)
        scopes |= ShortcutScope::editor;
    if (noteListFocused)
        scopes |= ShortcutScope::noteList;
    return scopes;
}

bool CommandShortcutScopeResolver::allowsDispatch(ShortcutScopes active,
                                                  ShortcutScopes commandScopes) {
    return active && commandScopes && (active & commandScopes);
}

QString CommandShortcutBindings::labelFor(const QString& commandId) const {
    return displayLabelByCommandId.value(commandId);
}

std::optional<QString>
CommandShortcutBindings::commandForActivator(const ChordActivator& activator) const {
    const qsizetype index = indexOfActivator(activatorToCommandId, activator);
    if (index < 0)
        return std::nullopt;
    return activatorToCommandId.at(index).second;
}

std::optional<QString> CommandShortcutBindings::commandFor(const QKeyEvent& event,
                                                           ShortcutScopes active) const {
    return commandFor(KeyChordNormaliser::normalise(event), active);
}

std::optional<QString> CommandShortcutBindings::commandFor(const NormalisedKeyPress& press,
                                                           ShortcutScopes active) const {
    for (const auto& entry : activatorToCommandId) {
        if (KeyChordNormaliser::matches(entry.first, press)) {
            if (allowsDispatch(entry.second, active))
                return entry.second;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QList<QPair<ChordActivator, QString>>
CommandShortcutBindings::activatorMapForScopes(ShortcutScopes active) const {
    QList<QPair<ChordActivator, QString>> map;
    if (!active)
        return map;
    for (const auto& entry : activatorToCommandId) {
        if (allowsDispatch(entry.second, active))
            map.append(entry);
    }
    return map;
}

bool CommandShortcutBindings::allowsDispatch(const QString& commandId,
                                             ShortcutScopes active) const {
    const auto it = scopesByCommandId.constFind(commandId);
    if (it == scopesByCommandId.constEnd())
        return false;
    return CommandShortcutScopeResolver::allowsDispatch(active, *it);
}

CommandShortcutBindings CommandShortcutBindingsBuilder::build(const OrderedChordMap& defaults,
                                                              const OrderedChordMap& user) {
    CommandShortcutBindings bindings;
    OrderedChordMap effective = defaults;
    for (const auto& entry : user.entries())
        effective.set(entry.first, entry.second);

    for (const auto& entry : defaults.entries()) {
        if (!user.contains(entry.first))
            applyChord(bindings.activatorToCommandId, entry.first, entry.second,
                       ChordSource::defaults);
    }
    for (const auto& entry : user.entries())
        applyChord(bindings.activatorToCommandId, entry.first, entry.second, ChordSource::user);

    QStringList ids;
    for (const auto& entry : effective.entries()) {
        ids.append(entry.first);
        const QString trimmed = entry.second.trimmed();
        if (trimmed.isEmpty())
            continue;
        const auto activator = ChordParser::tryParse(trimmed);
        bindings.displayLabelByCommandId.insert(
            entry.first, activator ? ChordDisplay::formatActivator(*activator) : trimmed);
    }
    bindings.scopesByCommandId = CommandShortcutDefaultScopes::forCommandIds(ids);
    bindings.effectiveChordByCommandId = std::move(effective);
    bindings.defaultChordByCommandId = defaults;
    bindings.userChordByCommandId = user;
    return bindings;
}

std::optional<QString>
CommandShortcutBindingsBuilder::findConflictCommandId(const CommandShortcutBindings& bindings,
                                                      const QString& chord,
                                                      const QString& commandId) {
    const auto activator = ChordParser::tryParse(chord);
    if (!activator)
        return std::nullopt;
    const auto holder = bindings.commandForActivator(*activator);
    if (holder && *holder != commandId)
        return holder;
    return std::nullopt;
}
