#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>

// One command as its source describes it. Identifiers are dotted: "app.cmd.", "editor.cmd."
// or "editor.user_cmd." followed by the command's own name.
struct CommandPaletteEntry {
    QString commandId;
    // "core", "Editor", "Find", "Note", "View" or "Extended"; any other text sorts last.
    QString group;
    QString title;
    QStringList keywords;
    // Inline SVG, 24 by 24 view box, drawn in the current text colour.
    QString iconSvg;
    bool enabled = true;
    // The chord beside the title, already formatted for display.
    std::optional<QString> shortcutLabel;
    // Why a disabled command cannot run (a service this build does not name), shown on its row.
    QString disabledReason;

    bool operator==(const CommandPaletteEntry&) const = default;
};

// One palette row after merging the sources.
struct CommandPaletteDisplayRow {
    QString commandId;
    // The entry's group identifier, not localised.
    QString group;
    QString title;
    // The title alone for "core" and "Editor", else "<group label>: <title>".
    QString primaryTitle;
    // "<group label> · <title>".
    QString semanticsLabel;
    // The entry's keywords followed by the localised group label.
    QStringList keywords;
    QString iconSvg;
    bool enabled = true;
    std::optional<QString> shortcutLabel;
    QString disabledReason;

    bool operator==(const CommandPaletteDisplayRow&) const = default;

    // `query` is already trimmed and lower-cased by the caller. Plain substring tests on the
    // lower-cased primary title, then the group identifier, then each keyword.
    bool matchesQuery(const QString& query) const;
};

// A request to run one command. No sender sets a payload today; it is compared deeply.
struct CommandExecuteRequest {
    QString commandId;
    std::optional<QVariant> payload;

    bool operator==(const CommandExecuteRequest&) const = default;
};

// What a shortcut layer binds a chord to.
struct RunCommandIntent {
    QString commandId;
};

// The editor that currently receives editor commands; compared by identity (held through a
// shared pointer by its holder).
struct ActiveEditorCommandSlot {
    using Dispatcher = std::function<bool(const CommandExecuteRequest&)>;

    int slotId = 0;
    Dispatcher dispatcher;
};

// One row of a built-in command table as a palette entry: the title in the interface
// language, the keywords, and the chord label when the row shows one and a chord is bound.
CommandPaletteEntry builtinCommandEntry(QString commandId, const char* group, QString title,
                                        std::initializer_list<const char*> keywords,
                                        QString iconSvg, bool enabled, bool takesLabel,
                                        const QHash<QString, QString>& shortcutLabels);

QString toString(const CommandPaletteEntry& entry);
QString toString(const CommandPaletteDisplayRow& row);
QString toString(const CommandExecuteRequest& request);

size_t qHash(const CommandPaletteEntry& entry, size_t seed = 0);
size_t qHash(const CommandPaletteDisplayRow& row, size_t seed = 0);
size_t qHash(const CommandExecuteRequest& request, size_t seed = 0);
