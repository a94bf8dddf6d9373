#include "widgets/editor/engine/editor_templates.h"

#include "widgets/editor/engine/editor_command_manager.h"

#include <QList>

void EditorTemplateDefinition::apply(EditorCommandManager& manager) const
{
    manager.applyTemplate(templateSource, linePrefix, useNumberedPrefix);
}

namespace editor_templates {

const QList<EditorTemplateDefinition>& all()
{
    static const QList<EditorTemplateDefinition> templates = [] {
        auto holes = [](const char* id, const QString& source) {
            return EditorTemplateDefinition{QString::fromLatin1(id), source, std::nullopt, false};
        };
        auto prefixed = [](const char* id, const QString& source, const QString& prefix) {
            return EditorTemplateDefinition{QString::fromLatin1(id), source, prefix, false};
        };
        return QList<EditorTemplateDefinition>{
            holes("editor.cmd.bold", QStringLiteral("**${1}**${2}")),
            holes("editor.cmd.italic", QStringLiteral("*${1}*${2}")),
            holes("editor.cmd.strikethrough", QStringLiteral("~~${1}~~${2}")),
            holes("editor.cmd.inline_code", QStringLiteral("`${1}`${2}")),
            holes("editor.cmd.link", QStringLiteral("[{$2:title}]({$1:url})${3}")),
            prefixed("editor.cmd.heading1", QStringLiteral("# "), QStringLiteral("# ")),
            prefixed("editor.cmd.heading2", QStringLiteral("## "), QStringLiteral("## ")),
            prefixed("editor.cmd.heading3", QStringLiteral("### "), QStringLiteral("### ")),
            prefixed("editor.cmd.unordered_list", QStringLiteral("- ${1}"), QStringLiteral("- ")),
            EditorTemplateDefinition{QStringLiteral("editor.cmd.ordered_list"),
                                     QStringLiteral("1. ${1}"), std::nullopt, true},
            prefixed("editor.cmd.task_list", QStringLiteral("- [ ] ${1}"), QStringLiteral("- [ ] ")),
            prefixed("editor.cmd.blockquote", QStringLiteral("> ${1}"), QStringLiteral("> ")),
            holes("editor.cmd.code_block", QStringLiteral("```${1}\n${2}\n```${3}")),
            holes("editor.cmd.formula_block", QStringLiteral("$$\n${1}\n$$${2}")),
            holes("editor.cmd.table", QStringLiteral("| A | B |\n| - | - |\n| 1 | 2 |")),
            holes("editor.cmd.horizontal_rule", QStringLiteral("\n---\n\n")),
            holes("editor.cmd.footnote", QStringLiteral("[^${1}]${2}")),
        };
    }();
    return templates;
}

std::optional<EditorTemplateDefinition> forCommand(const QString& commandId)
{
    for (const auto& definition : all()) {
        if (definition.commandId == commandId)
            return definition;
    }
    return std::nullopt;
}

} // namespace editor_templates
