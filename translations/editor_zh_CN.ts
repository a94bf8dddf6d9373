<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>EditorCommandManager</name>
    <message>
        <source>Nothing to copy</source>
        <translation>没有内容可复制</translation>
    </message>
    <message>
        <source>Selected text copied</source>
        <translation>已复制选中文本</translation>
    </message>
    <message>
        <source>Whole text copied</source>
        <translation>已复制全文</translation>
    </message>
    <message>
        <source>Select the text to cut first</source>
        <translation>请先选择要剪切的文本</translation>
    </message>
    <message>
        <source>Text cut</source>
        <translation>文本已剪切</translation>
    </message>
    <message>
        <source>The surrounding part of the note could not be selected. Try again.</source>
        <translation>未能选中外层内容，请重试。</translation>
    </message>
</context>
<context>
    <name>EditorCommandPalette</name>
    <message>
        <source>Command Palette</source>
        <translation>命令面板</translation>
    </message>
    <message>
        <source>Bold</source>
        <translation>加粗</translation>
    </message>
    <message>
        <source>Italic</source>
        <translation>斜体</translation>
    </message>
    <message>
        <source>Strikethrough</source>
        <translation>删除线</translation>
    </message>
    <message>
        <source>Heading 1</source>
        <translation>一级标题</translation>
    </message>
    <message>
        <source>Heading 2</source>
        <translation>二级标题</translation>
    </message>
    <message>
        <source>Heading 3</source>
        <translation>三级标题</translation>
    </message>
    <message>
        <source>Unordered List</source>
        <translation>无序列表</translation>
    </message>
    <message>
        <source>Ordered List</source>
        <translation>有序列表</translation>
    </message>
    <message>
        <source>Task List</source>
        <translation>任务列表</translation>
    </message>
    <message>
        <source>Blockquote</source>
        <translation>引用块</translation>
    </message>
    <message>
        <source>Code Block</source>
        <translation>代码块</translation>
    </message>
    <message>
        <source>Formula Block</source>
        <translation>公式块</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表格</translation>
    </message>
    <message>
        <source>Horizontal rule</source>
        <translation>分隔线</translation>
    </message>
    <message>
        <source>Footnote</source>
        <translation>脚注</translation>
    </message>
    <message>
        <source>Add footnote definition</source>
        <translation>添加脚注定义</translation>
    </message>
    <message>
        <source>Go to footnote definition</source>
        <translation>转到脚注定义</translation>
    </message>
    <message>
        <source>Go to footnote reference</source>
        <translation>转到脚注引用</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>Inline Code</source>
        <translation>行内代码</translation>
    </message>
    <message>
        <source>Remove template placeholders</source>
        <translation>移除模板占位</translation>
    </message>
    <message>
        <source>Previous template placeholder</source>
        <translation>上一处模板占位</translation>
    </message>
    <message>
        <source>Next template placeholder</source>
        <translation>下一处模板占位</translation>
    </message>
    <message>
        <source>Toggle task</source>
        <translation>切换任务勾选</translation>
    </message>
    <message>
        <source>Previous line bound</source>
        <translation>上一个行边界</translation>
    </message>
    <message>
        <source>Next line bound</source>
        <translation>下一个行边界</translation>
    </message>
    <message>
        <source>Select parent node</source>
        <translation>选取父节点</translation>
    </message>
    <message>
        <source>Top of note</source>
        <translation>笔记首</translation>
    </message>
    <message>
        <source>Bottom of note</source>
        <translation>笔记尾</translation>
    </message>
    <message>
        <source>Select current line</source>
        <translation>选中当前行</translation>
    </message>
    <message>
        <source>Duplicate line(s) below</source>
        <translation>复制行并插入到下方</translation>
    </message>
    <message>
        <source>Move up one line</source>
        <translation>上移一行</translation>
    </message>
    <message>
        <source>Move down one line</source>
        <translation>下移一行</translation>
    </message>
    <message>
        <source>Delete line</source>
        <translation>删除行</translation>
    </message>
    <message>
        <source>Delete to line start</source>
        <translation>删除到行首</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>Insert multiple images</source>
        <translation>插入多图</translation>
    </message>
    <message>
        <source>Save note</source>
        <translation>保存笔记</translation>
    </message>
    <message>
        <source>Recently opened</source>
        <translation>最近打开</translation>
    </message>
    <message>
        <source>Find &amp; Replace</source>
        <translation>查找替换</translation>
    </message>
    <message>
        <source>Clear find results</source>
        <translation>清除查找结果</translation>
    </message>
    <message>
        <source>Previous match</source>
        <translation>上一处</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>下一处</translation>
    </message>
    <message>
        <source>PDF &amp; Print</source>
        <translation>PDF &amp; 打印</translation>
    </message>
    <message>
        <source>Editor text size</source>
        <translation>编辑器字号</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢复</translation>
    </message>
</context>
<context>
    <name>EditorJsCommandRunner</name>
    <message>
        <source>Command execution failed: %1</source>
        <translation>命令执行失败: %1</translation>
    </message>
    <message>
        <source>Another command is still changing this note. Try again when it has finished.</source>
        <translation>另一个命令正在修改这篇笔记，请等它完成后再试。</translation>
    </message>
</context>
<context>
    <name>EditorUserCommands</name>
    <message>
        <source>Find and replace is not available yet</source>
        <translation>查找和替换暂不可用</translation>
    </message>
</context>
<context>
    <name>FindReplaceOverlayHost</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
</context>
<context>
    <name>FindReplacePage</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
</context>
<context>
    <name>FindReplacePanel</name>
    <message>
        <source>Confirm Replace</source>
        <translation>确认替换</translation>
    </message>
    <message numerus="yes">
        <source>Are you sure you want to replace %n match(es)?</source>
        <translation>
            <numerusform>确定要替换 %n 处匹配项吗？</numerusform>
        </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>好的</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Replace with</source>
        <translation>替换为</translation>
    </message>
    <message>
        <source>Ignore case</source>
        <translation>忽略大小写</translation>
    </message>
    <message>
        <source>Match word boundary</source>
        <translation>匹配单词边界</translation>
    </message>
    <message>
        <source>Regular expression</source>
        <translation>正则表达式</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Invert selection</source>
        <translation>反选</translation>
    </message>
    <message>
        <source>More matches: the first %1 are shown</source>
        <translation>匹配项过多：仅显示前 %1 处</translation>
    </message>
    <message>
        <source>Enter search content</source>
        <translation>输入查找内容</translation>
    </message>
    <message>
        <source>No matches found</source>
        <translation>未找到匹配项</translation>
    </message>
    <message>
        <source>The pattern is too costly: the search stopped before the end</source>
        <translation>表达式过于复杂：搜索未完成</translation>
    </message>
    <message>
        <source>Recent searches</source>
        <translation>最近搜索</translation>
    </message>
    <message>
        <source>Find &amp; Replace</source>
        <translation>查找替换</translation>
    </message>
    <message>
        <source>Search results (%1)</source>
        <translation>搜索结果（%1）</translation>
    </message>
    <message>
        <source>The note changed; the results were refreshed</source>
        <translation>笔记已更改，结果已刷新</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
</context>
<context>
    <name>FindReplaceScreen</name>
    <message>
        <source>Find &amp; Replace</source>
        <translation>查找替换</translation>
    </message>
    <message>
        <source>Back to top</source>
        <translation>回到顶部</translation>
    </message>
</context>
<context>
    <name>InsertImageDialog</name>
    <message>
        <source>Insert Markdown Image</source>
        <translation>插入 Markdown 图片</translation>
    </message>
    <message>
        <source>Please enter a network image link. Or click the button in the bottom left to upload a local image.</source>
        <translation>请输入网络图片链接。或点击左下角按钮上传本地图片。</translation>
    </message>
    <message>
        <source>Image URL or local upload</source>
        <translation>图片链接或本地上传</translation>
    </message>
    <message>
        <source>Image description (optional)</source>
        <translation>图片描述 (可不填)</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>好的</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>处理中...</translation>
    </message>
    <message>
        <source>Please enter image URL</source>
        <translation>请输入图片链接</translation>
    </message>
    <message>
        <source>Insert multiple images</source>
        <translation>插入多图</translation>
    </message>
    <message>
        <source>The image could not be read. Choose another image.</source>
        <translation>无法读取该图片，请选择其他图片。</translation>
    </message>
    <message>
        <source>The image could not be saved. Check the free disk space and try again.</source>
        <translation>图片未能保存，请检查磁盘剩余空间后再试。</translation>
    </message>
</context>
<context>
    <name>KeyboardToolbar</name>
    <message>
        <source>Remove template mark</source>
        <translation>移除模板标记</translation>
    </message>
    <message>
        <source>Previous template placeholder</source>
        <translation>上一处模板占位</translation>
    </message>
    <message>
        <source>Next template placeholder</source>
        <translation>下一处模板占位</translation>
    </message>
    <message>
        <source>Uncheck task</source>
        <translation>取消任务勾选</translation>
    </message>
    <message>
        <source>Check task</source>
        <translation>勾选任务</translation>
    </message>
    <message>
        <source>Add footnote definition</source>
        <translation>添加脚注定义</translation>
    </message>
    <message>
        <source>Go to footnote definition</source>
        <translation>转到脚注定义</translation>
    </message>
    <message>
        <source>Go to footnote reference</source>
        <translation>转到脚注引用</translation>
    </message>
    <message>
        <source>Previous line bound</source>
        <translation>上一个行边界</translation>
    </message>
    <message>
        <source>Next line bound</source>
        <translation>下一个行边界</translation>
    </message>
    <message>
        <source>Select parent node</source>
        <translation>选取父节点</translation>
    </message>
    <message>
        <source>Cursor panel</source>
        <translation>光标面板</translation>
    </message>
    <message>
        <source>Bottom of note</source>
        <translation>笔记尾</translation>
    </message>
    <message>
        <source>Top of note</source>
        <translation>笔记首</translation>
    </message>
    <message>
        <source>Select current line</source>
        <translation>选中当前行</translation>
    </message>
    <message>
        <source>Delete to line start</source>
        <translation>删除到行首</translation>
    </message>
    <message>
        <source>Duplicate line(s) below</source>
        <translation>复制行并插入到下方</translation>
    </message>
    <message>
        <source>Move up one line</source>
        <translation>上移一行</translation>
    </message>
    <message>
        <source>Move down one line</source>
        <translation>下移一行</translation>
    </message>
    <message>
        <source>Insert multiple images</source>
        <translation>插入多图</translation>
    </message>
    <message>
        <source>Find &amp; Replace</source>
        <translation>查找替换</translation>
    </message>
    <message>
        <source>Copy (system clipboard)</source>
        <translation>复制（系统剪贴板）</translation>
    </message>
    <message>
        <source>Cut (system clipboard)</source>
        <translation>剪切（系统剪贴板）</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Command panel</source>
        <translation>命令面板</translation>
    </message>
</context>
<context>
    <name>LocalImagePicker</name>
    <message>
        <source>Images (%1)</source>
        <translation>图片 (%1)</translation>
    </message>
</context>
<context>
    <name>NoteDetailScreen</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
</context>
<context>
    <name>NoteEditorAssetInsertService</name>
    <message>
        <source>Up to %1 files at a time</source>
        <translation>一次最多处理 %1 个文件</translation>
    </message>
    <message>
        <source>Processing images...</source>
        <translation>正在处理图片…</translation>
    </message>
    <message>
        <source>Processing files...</source>
        <translation>正在处理文件…</translation>
    </message>
    <message>
        <source>Some files could not be stored: %1</source>
        <translation>部分文件未能保存: %1</translation>
    </message>
    <message>
        <source>Could not process any of the selected images: %1</source>
        <translation>所选图片均未能处理: %1</translation>
    </message>
    <message>
        <source>Could not process any of the selected files: %1</source>
        <translation>所选文件均未能处理: %1</translation>
    </message>
    <message>
        <source>The pasted image could not be read.</source>
        <translation>无法读取粘贴的图片。</translation>
    </message>
</context>
<context>
    <name>NoteEditorCommandPaletteDelegate</name>
    <message>
        <source>Another command is still running on this note.</source>
        <translation>此笔记上还有命令在运行。</translation>
    </message>
</context>
<context>
    <name>NoteEditorContent</name>
    <message>
        <source>Title and body…</source>
        <translation>标题和正文…</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
</context>
<context>
    <name>NoteEditorDesktopFormattingToolbar</name>
    <message>
        <source>Bold</source>
        <translation>加粗</translation>
    </message>
    <message>
        <source>Strikethrough</source>
        <translation>删除线</translation>
    </message>
    <message>
        <source>Heading 2</source>
        <translation>二级标题</translation>
    </message>
    <message>
        <source>Unordered List</source>
        <translation>无序列表</translation>
    </message>
    <message>
        <source>Ordered List</source>
        <translation>有序列表</translation>
    </message>
    <message>
        <source>Task List</source>
        <translation>任务列表</translation>
    </message>
    <message>
        <source>Inline Code</source>
        <translation>行内代码</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>链接</translation>
    </message>
    <message>
        <source>Code Block</source>
        <translation>代码块</translation>
    </message>
    <message>
        <source>Formula Block</source>
        <translation>公式块</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表格</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>Footnote</source>
        <translation>脚注</translation>
    </message>
    <message>
        <source>Uncheck task</source>
        <translation>取消任务勾选</translation>
    </message>
    <message>
        <source>Check task</source>
        <translation>勾选任务</translation>
    </message>
    <message>
        <source>Add footnote definition</source>
        <translation>添加脚注定义</translation>
    </message>
    <message>
        <source>Go to footnote definition</source>
        <translation>转到脚注定义</translation>
    </message>
    <message>
        <source>Go to footnote reference</source>
        <translation>转到脚注引用</translation>
    </message>
    <message>
        <source>Remove template mark</source>
        <translation>移除模板标记</translation>
    </message>
    <message>
        <source>Previous template placeholder</source>
        <translation>上一处模板占位</translation>
    </message>
    <message>
        <source>Next template placeholder</source>
        <translation>下一处模板占位</translation>
    </message>
</context>
<context>
    <name>NoteEditorFontSizeControls</name>
    <message>
        <source>Editor text size</source>
        <translation>编辑器字号</translation>
    </message>
    <message>
        <source>Only affects note editor body text.</source>
        <translation>仅影响笔记编辑器正文字号。</translation>
    </message>
</context>
<context>
    <name>NoteEditorFontSizeDialog</name>
    <message>
        <source>Editor text size</source>
        <translation>编辑器字号</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>NoteEditorHeader</name>
    <message>
        <source>New Note</source>
        <translation>新建笔记</translation>
    </message>
    <message>
        <source>Note deleted</source>
        <translation>笔记已删除</translation>
    </message>
    <message>
        <source>Edit Note</source>
        <translation>编辑笔记</translation>
    </message>
</context>
<context>
    <name>NoteEditorNoteCommandsDelegate</name>
    <message>
        <source>Note deleted</source>
        <translation>笔记已删除</translation>
    </message>
    <message>
        <source>Note restored</source>
        <translation>笔记已恢复</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message numerus="yes">
        <source>Are you sure you want to permanently delete %n note(s)? This action cannot be undone.</source>
        <translation>
            <numerusform>确定要彻底删除 %n 条笔记吗？此操作无法撤销。</numerusform>
        </translation>
    </message>
    <message>
        <source>Are you sure you want to delete this note?</source>
        <translation>确定要删除这条笔记吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The note could not be deleted. Try again.</source>
        <translation>笔记未能删除，请重试。</translation>
    </message>
    <message>
        <source>The note could not be restored. Try again.</source>
        <translation>笔记未能恢复，请重试。</translation>
    </message>
</context>
<context>
    <name>NoteEditorSaveButton</name>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>PDF &amp; Print</source>
        <translation>PDF &amp; 打印</translation>
    </message>
    <message>
        <source>Editor text size</source>
        <translation>编辑器字号</translation>
    </message>
    <message>
        <source>Find &amp; Replace</source>
        <translation>查找替换</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Delete permanently</source>
        <translation>彻底删除</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>保存中...</translation>
    </message>
</context>
<context>
    <name>NoteEditorScreen</name>
    <message>
        <source>Failed to load note</source>
        <translation>加载笔记失败</translation>
    </message>
    <message>
        <source>Select a note to start editing</source>
        <translation>选择笔记开始编辑</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Command Palette</source>
        <translation>命令面板</translation>
    </message>
</context>
<context>
    <name>NoteEditorSearchIndicatorTitle</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Previous match</source>
        <translation>上一处</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>下一处</translation>
    </message>
</context>
<context>
    <name>NoteEditorSecondaryToolbar</name>
    <message>
        <source>Regular</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Cursor</source>
        <translation>光标</translation>
    </message>
    <message>
        <source>Extended</source>
        <translation>扩展</translation>
    </message>
    <message>
        <source>Previous line bound</source>
        <translation>上一个行边界</translation>
    </message>
    <message>
        <source>Move left one character</source>
        <translation>前移一个字符</translation>
    </message>
    <message>
        <source>Move right one character</source>
        <translation>后移一个字符</translation>
    </message>
    <message>
        <source>Next line bound</source>
        <translation>下一个行边界</translation>
    </message>
    <message>
        <source>Drag I to move cursor</source>
        <translation>拖动 I 可移动光标</translation>
    </message>
    <message>
        <source>Selection mode</source>
        <translation>选区模式</translation>
    </message>
    <message>
        <source>Cursor mode</source>
        <translation>光标模式</translation>
    </message>
</context>
<context>
    <name>NoteUserCommandsPanel</name>
    <message>
        <source>Failed to load user commands: %1</source>
        <translation>加载用户命令失败：%1</translation>
    </message>
    <message>
        <source>No user commands yet. You can add your own in Settings.</source>
        <translation>暂无用户命令，可在设置中添加自定义命令。</translation>
    </message>
</context>
</TS>
