#include "providers/command_palette/command_palette_registry.h"

#include "providers/app_language_provider.h"

#include <QCoreApplication>

#include <algorithm>

void CommandPaletteRegistryNotifier::registerSource(const QString& sourceId,
                                                    const QList<CommandPaletteEntry>& entries) {
    CommandPaletteRegistrySnapshot next = state();
    if (!next.sourceOrder.contains(sourceId))
        next.sourceOrder.append(sourceId);
    next.entriesBySource.insert(sourceId, entries);
    setState(std::move(next));
}

void CommandPaletteRegistryNotifier::unregisterSource(const QString& sourceId) {
    CommandPaletteRegistrySnapshot next = state();
    next.sourceOrder.removeAll(sourceId);
    next.entriesBySource.remove(sourceId);
    setState(std::move(next));
}

QList<CommandPaletteEntry> mergeCommandPaletteEntries(const CommandPaletteRegistrySnapshot& snapshot) {
    QList<CommandPaletteEntry> merged;
    QHash<QString, qsizetype> positionById;
    for (const QString& sourceId : snapshot.sourceOrder) {
        const auto it = snapshot.entriesBySource.constFind(sourceId);
        if (it == snapshot.entriesBySource.cend())
            continue;
        for (const CommandPaletteEntry& entry : *it) {
            const auto found = positionById.constFind(entry.commandId);
            if (found != positionById.cend()) {
                merged[*found] = entry;
                continue;
            }
            positionById.insert(entry.commandId, merged.size());
            merged.append(entry);
        }
    }
    return merged;
}

int commandPaletteGroupRank(const QString& group) {
    static const QStringList order{QStringLiteral("core"), QStringLiteral("Editor"),
                                   QStringLiteral("Find"), QStringLiteral("Note"),
                                   QStringLiteral("View"), QStringLiteral("Extended")};
    const qsizetype index = order.indexOf(group);
    return index < 0 ? 5 : int(index);
}

QString localizedCommandPaletteGroupLabel(const QString& group) {
    struct Label {
        const char* id;
        const char* title;
    };
    static const Label labels[] = {
        {"core", QT_TRANSLATE_NOOP("CommandPaletteGroup", "Core")},
        {"Editor", QT_TRANSLATE_NOOP("CommandPaletteGroup", "Editing")},
        {"Find", QT_TRANSLATE_NOOP("CommandPaletteGroup", "Find")},
        {"Note", QT_TRANSLATE_NOOP("CommandPaletteGroup", "Note")},
        {"View", QT_TRANSLATE_NOOP("CommandPaletteGroup", "View")},
        {"Extended", QT_TRANSLATE_NOOP("CommandPaletteGroup", "Extended")},
    };
    for (const Label& label : labels) {
        if (group == QLatin1String(label.id))
            return QCoreApplication::translate("CommandPaletteGroup", label.title);
    }
    return group;
}

QList<CommandPaletteDisplayRow>
buildMergedDisplayRows(const QHash<QString, QString>& shortcutLabels,
                       const CommandPaletteRegistrySnapshot& snapshot) {
    const QList<CommandPaletteEntry> merged = mergeCommandPaletteEntries(snapshot);
    QList<qsizetype> order(merged.size());
    for (qsizetype i = 0; i < merged.size(); ++i)
        order[i] = i;
    // Merge positions are unique, so a stable sort by rank keeps merge order within a group.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return commandPaletteGroupRank(merged[a].group) < commandPaletteGroupRank(merged[b].group);
    });
    // Labels are computed once per group, not once per row.
    QHash<QString, QString> groupLabels;
    QList<CommandPaletteDisplayRow> rows;
    rows.reserve(merged.size());
    for (const qsizetype index : order) {
        const CommandPaletteEntry& entry = merged[index];
        auto label = groupLabels.constFind(entry.group);
        if (label == groupLabels.cend())
            label = groupLabels.insert(entry.group, localizedCommandPaletteGroupLabel(entry.group));
        CommandPaletteDisplayRow row;
        row.commandId = entry.commandId;
        row.group = entry.group;
        row.title = entry.title;
        const bool plainTitle =
            entry.group == QLatin1String("core") || entry.group == QLatin1String("Editor");
        row.primaryTitle = plainTitle ? entry.title : *label + QStringLiteral(": ") + entry.title;
        row.semanticsLabel = *label + QStringLiteral(" · ") + entry.title;
        row.keywords = entry.keywords;
        row.keywords.append(*label);
        row.iconSvg = entry.iconSvg;
        row.enabled = entry.enabled;
        row.disabledReason = entry.enabled ? QString() : entry.disabledReason;
        const auto shortcut = shortcutLabels.constFind(entry.commandId);
        row.shortcutLabel =
            shortcut != shortcutLabels.cend() ? std::optional<QString>(*shortcut) : entry.shortcutLabel;
        rows.append(std::move(row));
    }
    return rows;
}

const DerivedProvider<QList<CommandPaletteDisplayRow>> commandPaletteMergedRowsProvider{
    [](Ref& ref) {
        // Built again with the new catalogues when the language changes.
        ref.watch(appLanguageProvider);
        return buildMergedDisplayRows(ref.watch(commandShortcutLabelsProvider),
                                      ref.watch(commandPaletteRegistryProvider));
    }};
