#pragma once

#include <QString>

#include <optional>

class EditorCommandManager;

// A template bound to an editor command. With a line prefix (or numbered) it prefixes the
// selected lines; otherwise its source is expanded at the selection.
struct EditorTemplateDefinition {
    QString commandId;
    QString templateSource;
    std::optional<QString> linePrefix;
    bool useNumberedPrefix = false;

    void apply(EditorCommandManager& manager) const;
};

namespace editor_templates {
// The built-in template of a command id, or none.
std::optional<EditorTemplateDefinition> forCommand(const QString& commandId);
// Every built-in template, in a fixed order.
const QList<EditorTemplateDefinition>& all();
} // namespace editor_templates
