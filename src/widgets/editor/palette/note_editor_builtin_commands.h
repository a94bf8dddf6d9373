#pragma once

#include "models/command_palette/command_palette_entry.h"

#include <QHash>
#include <QList>
#include <QString>

// The enable flags of the built-in editor commands, read from the editor's current state.
struct NoteEditorBuiltinCommandContext {
    bool canSave = true;
    bool canDelete = false;
    bool canRestore = false;
    bool isFindActive = false;
    bool canTemplateRemove = false;
    bool canTemplatePrev = false;
    bool canTemplateNext = false;
    bool canToggleTask = false;
    bool canFootnoteAddDefinition = false;
    bool canFootnoteGotoDefinition = false;
    bool canFootnoteGotoReference = false;

    bool operator==(const NoteEditorBuiltinCommandContext&) const = default;
};

// The 49 commands of the note editor, in palette order, with titles in the interface language.
QList<CommandPaletteEntry>
buildNoteEditorBuiltinCommandPaletteEntries(const NoteEditorBuiltinCommandContext& context,
                                            const QHash<QString, QString>& shortcutLabels);

// The palette entry of one user command of the core ("editor.user_cmd.<id>", group Extended).
CommandPaletteEntry userCommandPaletteEntry(const QString& id, const QString& name,
                                            const std::optional<QString>& description);
