#include "widgets/editor/palette/note_editor_builtin_commands.h"

#include "l10n/app_localizations.h"
#include "widgets/common/command_palette/command_icons.h"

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
    const char* english;
    const char* chinese;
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
    {"toggle_command_palette", "core", "Command Palette", "命令面板", {"palette", "command", "commands", "面板", "命令"}, Flag::always, true},
    {"bold", "Editor", "Bold", "加粗", {"bold", "strong"}, Flag::always, false},
    {"italic", "Editor", "Italic", "斜体", {"italic", "emphasis"}, Flag::always, false},
    {"strikethrough", "Editor", "Strikethrough", "删除线", {"strike", "strikethrough", "删除线"}, Flag::always, false},
    {"heading1", "Editor", "Heading 1", "一级标题", {"h1", "heading", "title", "一级标题"}, Flag::always, false},
    {"heading2", "Editor", "Heading 2", "二级标题", {"h2", "heading", "title"}, Flag::always, false},
    {"heading3", "Editor", "Heading 3", "三级标题", {"h3", "heading", "title", "三级标题"}, Flag::always, false},
    {"unordered_list", "Editor", "Unordered List", "无序列表", {"list", "bullet", "ul"}, Flag::always, false},
    {"ordered_list", "Editor", "Ordered List", "有序列表", {"list", "numbered", "ol", "有序"}, Flag::always, false},
    {"task_list", "Editor", "Task List", "任务列表", {"list", "task", "todo", "checkbox", "checklist", "任务列表", "待办"}, Flag::always, false},
    {"blockquote", "Editor", "Blockquote", "引用块", {"quote", "blockquote", "引用"}, Flag::always, false},
    {"code_block", "Editor", "Code Block", "代码块", {"code", "fence", "代码块"}, Flag::always, false},
    {"formula_block", "Editor", "Formula Block", "公式块", {"math", "latex", "formula", "公式"}, Flag::always, false},
    {"table", "Editor", "Table", "表格", {"table", "grid", "表格"}, Flag::always, false},
    {"horizontal_rule", "Editor", "Horizontal rule", "分隔线", {"hr", "---", "divider", "分隔", "分割线"}, Flag::always, false},
    {"footnote", "Editor", "Footnote", "脚注", {"footnote", "fn", "脚注", "注脚"}, Flag::always, false},
    {"footnote_add_definition", "Editor", "Add footnote definition", "添加脚注定义", {"footnote", "definition", "脚注", "定义", "添加"}, Flag::canFootnoteAddDefinition, false},
    {"footnote_goto_definition", "Editor", "Go to footnote definition", "转到脚注定义", {"footnote", "goto", "definition", "脚注", "转到", "定义"}, Flag::canFootnoteGotoDefinition, false},
    {"footnote_goto_reference", "Editor", "Go to footnote reference", "转到脚注引用", {"footnote", "goto", "reference", "脚注", "转到", "引用"}, Flag::canFootnoteGotoReference, false},
    {"link", "Editor", "Link", "链接", {"url", "href"}, Flag::always, false},
    {"inline_code", "Editor", "Inline Code", "行内代码", {"code", "inline"}, Flag::always, false},
    {"template_remove", "Editor", "Remove template placeholders", "移除模板占位", {"template", "placeholder", "remove", "模板", "占位", "移除"}, Flag::canTemplateRemove, false},
    {"template_prev", "Editor", "Previous template placeholder", "上一处模板占位", {"template", "previous", "placeholder", "模板", "上一处"}, Flag::canTemplatePrev, false},
    {"template_next", "Editor", "Next template placeholder", "下一处模板占位", {"template", "next", "placeholder", "模板", "下一处"}, Flag::canTemplateNext, false},
    {"toggle_task", "Editor", "Toggle task", "切换任务勾选", {"task", "todo", "checkbox", "check", "任务", "待办", "勾选"}, Flag::canToggleTask, false},
    {"move_to_prev_line_bound", "Editor", "Previous line bound", "上一个行边界", {"line start", "previous line", "line bound", "行首", "行边界", "上一个行边界"}, Flag::always, false},
    {"move_to_next_line_bound", "Editor", "Next line bound", "下一个行边界", {"line end", "next line", "line bound", "行尾", "行边界", "下一个行边界"}, Flag::always, false},
    {"select_parent", "Editor", "Select parent node", "选取父节点", {"parent", "node", "ast", "父节点", "选取", "selection"}, Flag::always, false},
    {"scroll_to_doc_start", "Editor", "Top of note", "笔记首", {"top", "start", "document", "页首", "文档首", "scroll"}, Flag::always, false},
    {"scroll_to_doc_end", "Editor", "Bottom of note", "笔记尾", {"bottom", "end", "document", "页尾", "文档尾", "scroll"}, Flag::always, false},
    {"select_current_line", "Editor", "Select current line", "选中当前行", {"select line", "current line", "选中行", "整行"}, Flag::always, false},
    {"duplicate_lines_below", "Editor", "Duplicate line(s) below", "复制行并插入到下方", {"duplicate", "copy line", "复制行", "插入下方"}, Flag::always, false},
    {"move_line_up", "Editor", "Move up one line", "上移一行", {"move up", "swap", "上移", "交换行"}, Flag::always, false},
    {"move_line_down", "Editor", "Move down one line", "下移一行", {"move down", "swap", "下移", "交换行"}, Flag::always, false},
    {"delete_line", "Editor", "Delete line", "删除行", {"delete", "line", "remove", "删行"}, Flag::always, true},
    {"delete_to_line_start", "Editor", "Delete to line start", "删除到行首", {"delete", "line start", "backspace", "删到行首", "删除到行首"}, Flag::always, true},
    {"insert_image", "Editor", "Image", "图片", {"image", "picture", "url", "图片", "插入图片", "dialog"}, Flag::always, false},
    {"insert_images_from_gallery", "Editor", "Insert multiple images", "插入多图", {"gallery", "photos", "local", "多图", "相册", "本地图片"}, Flag::always, false},
    {"save_note", "Note", "Save note", "保存笔记", {"save", "persist", "保存"}, Flag::canSave, true},
    {"open_recent_notes", "Note", "Recently opened", "最近打开", {"recent", "history", "switch", "open", "最近", "打开", "切换"}, Flag::always, false},
    {"find_replace", "Find", "Find & Replace", "查找替换", {"search", "find", "replace"}, Flag::always, true},
    {"clear_find_results", "Find", "Clear find results", "清除查找结果", {"clear", "find", "search", "reset", "清除", "查找"}, Flag::isFindActive, false},
    {"search_previous_match", "Find", "Previous match", "上一处", {"previous", "match", "search", "上一处", "命中"}, Flag::isFindActive, true},
    {"search_next_match", "Find", "Next match", "下一处", {"next", "match", "search", "下一处", "命中"}, Flag::isFindActive, true},
    {"open_pdf_export", "Note", "PDF & Print", "PDF & 打印", {"pdf", "print", "export", "打印", "导出"}, Flag::always, true},
    {"adjust_editor_font_size", "View", "Editor text size", "编辑器字号", {"font", "size", "text", "scale", "字号", "字体", "大小"}, Flag::always, false},
    {"open_help", "View", "Help", "帮助", {"help", "docs", "帮助", "文档"}, Flag::always, false},
    {"delete_note", "Note", "Delete", "删除", {"delete", "remove", "删除"}, Flag::canDelete, false},
    {"restore_note", "Note", "Restore", "恢复", {"restore", "undelete", "恢复"}, Flag::canRestore, false},
};
// clang-format on

} // namespace

QList<CommandPaletteEntry>
buildNoteEditorBuiltinCommandPaletteEntries(const AppLocalizations* localizations,
                                            const NoteEditorBuiltinCommandContext& context,
                                            const QHash<QString, QString>& shortcutLabels) {
    const bool chinese = isChineseLocalizations(localizations);
    QList<CommandPaletteEntry> entries;
    entries.reserve(std::size(kRows));
    for (const Row& row : kRows) {
        const QString id = QStringLiteral("editor.cmd.") + QLatin1String(row.id);
        CommandPaletteEntry entry = builtinCommandEntry(
            id, row.group, chinese ? row.chinese : row.english, row.keywords,
            EditorCommandIcons::requireSvg(id), flagValue(row.enabledWhen, context),
            row.takesLabel, shortcutLabels);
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
