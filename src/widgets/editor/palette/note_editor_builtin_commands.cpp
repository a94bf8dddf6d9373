#include "widgets/editor/palette/note_editor_builtin_commands.h"

#include "l10n/app_localizations.h"
#include "services/settings/app_links_config.h"
#include "widgets/common/command_palette/command_icons.h"

#include <QCoreApplication>

namespace {

enum class Flag {
    always,
    canSave,
    canDelete,
    canRestore,
    isFindActive,
    canTemplateRemove,
    canTemplatePrev,
    canTemplateNext,
    canToggleTask,
    canFootnoteAddDefinition,
    canFootnoteGotoDefinition,
    canFootnoteGotoReference,
};

struct Row {
    const char* id;
    const char* group;
    const char* title; // translated in the context "EditorCommandPalette"
    std::initializer_list<const char*> keywords;
    Flag enabledWhen;
    bool takesLabel;
};

bool flagValue(Flag flag, const NoteEditorBuiltinCommandContext& c) {
    switch (flag) {
    case Flag::always: return true;
    case Flag::canSave: return c.canSave;
    case Flag::canDelete: return c.canDelete;
    case Flag::canRestore: return c.canRestore;
    case Flag::isFindActive: return c.isFindActive;
    case Flag::canTemplateRemove: return c.canTemplateRemove;
    case Flag::canTemplatePrev: return c.canTemplatePrev;
    case Flag::canTemplateNext: return c.canTemplateNext;
    case Flag::canToggleTask: return c.canToggleTask;
    case Flag::canFootnoteAddDefinition: return c.canFootnoteAddDefinition;
    case Flag::canFootnoteGotoDefinition: return c.canFootnoteGotoDefinition;
    case Flag::canFootnoteGotoReference: return c.canFootnoteGotoReference;
    }
    return true;
}

// clang-format off
const Row kRows[] = {
    {"toggle_command_palette", "core", QT_TRANSLATE_NOOP("EditorCommandPalette", "Command Palette"), {"palette", "command", "commands", "面板", "命令"}, Flag::always, true},
    {"bold", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Bold"), {"bold", "strong"}, Flag::always, false},
    {"italic", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Italic"), {"italic", "emphasis"}, Flag::always, false},
    {"strikethrough", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Strikethrough"), {"strike", "strikethrough", "删除线"}, Flag::always, false},
    {"heading1", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Heading 1"), {"h1", "heading", "title", "一级标题"}, Flag::always, false},
    {"heading2", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Heading 2"), {"h2", "heading", "title"}, Flag::always, false},
    {"heading3", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Heading 3"), {"h3", "heading", "title", "三级标题"}, Flag::always, false},
    {"unordered_list", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Unordered List"), {"list", "bullet", "ul"}, Flag::always, false},
    {"ordered_list", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Ordered List"), {"list", "numbered", "ol", "有序"}, Flag::always, false},
    {"task_list", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Task List"), {"list", "task", "todo", "checkbox", "checklist", "任务列表", "待办"}, Flag::always, false},
    {"blockquote", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Blockquote"), {"quote", "blockquote", "引用"}, Flag::always, false},
    {"code_block", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Code Block"), {"code", "fence", "代码块"}, Flag::always, false},
    {"formula_block", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Formula Block"), {"math", "latex", "formula", "公式"}, Flag::always, false},
    {"table", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Table"), {"table", "grid", "表格"}, Flag::always, false},
    {"horizontal_rule", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Horizontal rule"), {"hr", "---", "divider", "分隔", "分割线"}, Flag::always, false},
    {"footnote", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Footnote"), {"footnote", "fn", "脚注", "注脚"}, Flag::always, false},
    {"footnote_add_definition", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Add footnote definition"), {"footnote", "definition", "脚注", "定义", "添加"}, Flag::canFootnoteAddDefinition, false},
    {"footnote_goto_definition", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Go to footnote definition"), {"footnote", "goto", "definition", "脚注", "转到", "定义"}, Flag::canFootnoteGotoDefinition, false},
    {"footnote_goto_reference", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Go to footnote reference"), {"footnote", "goto", "reference", "脚注", "转到", "引用"}, Flag::canFootnoteGotoReference, false},
    {"link", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Link"), {"url", "href"}, Flag::always, false},
    {"inline_code", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Inline Code"), {"code", "inline"}, Flag::always, false},
    {"template_remove", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Remove template placeholders"), {"template", "placeholder", "remove", "模板", "占位", "移除"}, Flag::canTemplateRemove, false},
    {"template_prev", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Previous template placeholder"), {"template", "previous", "placeholder", "模板", "上一处"}, Flag::canTemplatePrev, false},
    {"template_next", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Next template placeholder"), {"template", "next", "placeholder", "模板", "下一处"}, Flag::canTemplateNext, false},
    {"toggle_task", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Toggle task"), {"task", "todo", "checkbox", "check", "任务", "待办", "勾选"}, Flag::canToggleTask, false},
    {"move_to_prev_line_bound", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Previous line bound"), {"line start", "previous line", "line bound", "行首", "行边界", "上一个行边界"}, Flag::always, false},
    {"move_to_next_line_bound", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Next line bound"), {"line end", "next line", "line bound", "行尾", "行边界", "下一个行边界"}, Flag::always, false},
    {"select_parent", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Select parent node"), {"parent", "node", "ast", "父节点", "选取", "selection"}, Flag::always, false},
    {"scroll_to_doc_start", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Top of note"), {"top", "start", "document", "页首", "文档首", "scroll"}, Flag::always, false},
    {"scroll_to_doc_end", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Bottom of note"), {"bottom", "end", "document", "页尾", "文档尾", "scroll"}, Flag::always, false},
    {"select_current_line", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Select current line"), {"select line", "current line", "选中行", "整行"}, Flag::always, false},
    {"duplicate_lines_below", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Duplicate line(s) below"), {"duplicate", "copy line", "复制行", "插入下方"}, Flag::always, false},
    {"move_line_up", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Move up one line"), {"move up", "swap", "上移", "交换行"}, Flag::always, false},
    {"move_line_down", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Move down one line"), {"move down", "swap", "下移", "交换行"}, Flag::always, false},
    {"delete_line", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Delete line"), {"delete", "line", "remove", "删行"}, Flag::always, true},
    {"delete_to_line_start", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Delete to line start"), {"delete", "line start", "backspace", "删到行首", "删除到行首"}, Flag::always, true},
    {"insert_image", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Image"), {"image", "picture", "url", "图片", "插入图片", "dialog"}, Flag::always, false},
    {"insert_images_from_gallery", "Editor", QT_TRANSLATE_NOOP("EditorCommandPalette", "Insert multiple images"), {"gallery", "photos", "local", "多图", "相册", "本地图片"}, Flag::always, false},
    {"save_note", "Note", QT_TRANSLATE_NOOP("EditorCommandPalette", "Save note"), {"save", "persist", "保存"}, Flag::canSave, true},
    {"open_recent_notes", "Note", QT_TRANSLATE_NOOP("EditorCommandPalette", "Recently opened"), {"recent", "history", "switch", "open", "最近", "打开", "切换"}, Flag::always, false},
    {"find_replace", "Find", QT_TRANSLATE_NOOP("EditorCommandPalette", "Find & Replace"), {"search", "find", "replace"}, Flag::always, true},
    {"clear_find_results", "Find", QT_TRANSLATE_NOOP("EditorCommandPalette", "Clear find results"), {"clear", "find", "search", "reset", "清除", "查找"}, Flag::isFindActive, false},
    {"search_previous_match", "Find", QT_TRANSLATE_NOOP("EditorCommandPalette", "Previous match"), {"previous", "match", "search", "上一处", "命中"}, Flag::isFindActive, true},
    {"search_next_match", "Find", QT_TRANSLATE_NOOP("EditorCommandPalette", "Next match"), {"next", "match", "search", "下一处", "命中"}, Flag::isFindActive, true},
    {"open_pdf_export", "Note", QT_TRANSLATE_NOOP("EditorCommandPalette", "PDF & Print"), {"pdf", "print", "export", "打印", "导出"}, Flag::always, true},
    {"adjust_editor_font_size", "View", QT_TRANSLATE_NOOP("EditorCommandPalette", "Editor text size"), {"font", "size", "text", "scale", "字号", "字体", "大小"}, Flag::always, false},
    {"open_help", "View", QT_TRANSLATE_NOOP("EditorCommandPalette", "Help"), {"help", "docs", "帮助", "文档"}, Flag::always, false},
    {"delete_note", "Note", QT_TRANSLATE_NOOP("EditorCommandPalette", "Delete"), {"delete", "remove", "删除"}, Flag::canDelete, false},
    {"restore_note", "Note", QT_TRANSLATE_NOOP("EditorCommandPalette", "Restore"), {"restore", "undelete", "恢复"}, Flag::canRestore, false},
};
// clang-format on

} // namespace

QList<CommandPaletteEntry>
buildNoteEditorBuiltinCommandPaletteEntries(const NoteEditorBuiltinCommandContext& context,
                                            const QHash<QString, QString>& shortcutLabels) {
    QList<CommandPaletteEntry> entries;
    entries.reserve(std::size(kRows));
    for (const Row& row : kRows) {
        const QString id = QStringLiteral("editor.cmd.") + QLatin1String(row.id);
        CommandPaletteEntry entry = builtinCommandEntry(
            id, row.group, QCoreApplication::translate("EditorCommandPalette", row.title),
            row.keywords, EditorCommandIcons::requireSvg(id), flagValue(row.enabledWhen, context),
            row.takesLabel, shortcutLabels);
        if (entry.commandId == QLatin1String("editor.cmd.open_help") &&
            AppLinksConfig::documentationUrl().isEmpty()) {
            entry.enabled = false;
            entry.disabledReason = AppLinksConfig::helpUnavailableReason();
        }
        entries.append(std::move(entry));
    }
    return entries;
}

CommandPaletteEntry userCommandPaletteEntry(const QString& id, const QString& name,
                                            const std::optional<QString>& description) {
    CommandPaletteEntry entry;
    entry.commandId = QStringLiteral("editor.user_cmd.") + id;
    entry.group = QStringLiteral("Extended");
    entry.title = name;
    const QString trimmed = description.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        entry.keywords.append(trimmed);
    entry.keywords.append(id);
    entry.iconSvg = EditorCommandIcons::userCommandSvg();
    entry.enabled = true;
    return entry;
}
