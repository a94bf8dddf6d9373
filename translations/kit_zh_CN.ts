<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>AdaptiveModalScaffold</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>AppSpaceDropdownEntries</name>
    <message>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <source>Not specified</source>
        <translation>未指定</translation>
    </message>
    <message>
        <source>All (no space filter)</source>
        <translation>全部（不按空间）</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空间</translation>
    </message>
    <message>
        <source>Failed to load spaces</source>
        <translation>加载空间失败</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
</context>
<context>
    <name>CommandPaletteAsyncRunner</name>
    <message>
        <source>Working…</source>
        <translation>处理中…</translation>
    </message>
</context>
<context>
    <name>CommandPaletteShortcutSettingsButton</name>
    <message>
        <source>Set shortcut</source>
        <translation>设置快捷键</translation>
    </message>
</context>
<context>
    <name>EditorCommandPaletteOverlay</name>
    <message>
        <source>Search commands</source>
        <translation>搜索命令</translation>
    </message>
    <message>
        <source>No matching commands</source>
        <translation>无匹配命令</translation>
    </message>
</context>
<context>
    <name>JsonAddFieldDialog</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
</context>
<context>
    <name>JsonAddFieldRow</name>
    <message>
        <source>+ Add %1</source>
        <translation>+ 添加 %1</translation>
    </message>
    <message>
        <source>+ Add root field</source>
        <translation>+ 添加根字段</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
</context>
<context>
    <name>JsonAddFieldTitles</name>
    <message>
        <source>Add root field</source>
        <translation>添加根字段</translation>
    </message>
    <message>
        <source>Add field</source>
        <translation>添加字段</translation>
    </message>
    <message>
        <source>Add item to &quot;%1&quot;</source>
        <translation>向「%1」添加项</translation>
    </message>
    <message>
        <source>Add field to %1</source>
        <translation>向 %1 添加字段</translation>
    </message>
    <message>
        <source>Add field to &quot;%1&quot;</source>
        <translation>向「%1」添加字段</translation>
    </message>
</context>
<context>
    <name>JsonFieldPicker</name>
    <message>
        <source>Please enter a field name</source>
        <translation>请输入字段名</translation>
    </message>
    <message>
        <source>Field name already exists</source>
        <translation>字段名已存在</translation>
    </message>
    <message>
        <source>Please select a type first</source>
        <translation>请先选择类型</translation>
    </message>
</context>
<context>
    <name>JsonFieldPickerBody</name>
    <message>
        <source>Array</source>
        <translation>数组</translation>
    </message>
    <message>
        <source>Field name</source>
        <translation>字段名</translation>
    </message>
</context>
<context>
    <name>JsonFormKeyboardToolbar</name>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>JsonNodeRow</name>
    <message>
        <source>not set</source>
        <translation>未设置</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Number too large to store</source>
        <translation>数字太大，无法保存</translation>
    </message>
</context>
<context>
    <name>JsonPropertyDualModeEditor</name>
    <message>
        <source>Form</source>
        <translation>表单</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>源码</translation>
    </message>
</context>
<context>
    <name>JsonTypeBadge</name>
    <message>
        <source>%1 items</source>
        <translation>%1 项</translation>
    </message>
    <message>
        <source>%1 keys</source>
        <translation>%1 个字段</translation>
    </message>
</context>
<context>
    <name>MetaYamlSerializer</name>
    <message>
        <source>Invalid YAML syntax. Fix errors before switching or saving.</source>
        <translation>YAML 语法错误，请修正后再切换或保存</translation>
    </message>
    <message>
        <source>Root must be a mapping (object).</source>
        <translation>根节点必须是对象（mapping）</translation>
    </message>
    <message>
        <source>Content includes values that cannot be converted to JSON.</source>
        <translation>内容包含无法转为 JSON 的类型</translation>
    </message>
    <message>
        <source>Properties are too large (at most 1 MB of YAML, 100,000 values and 10 MB of text once aliases are expanded). Shorten them before switching or saving.</source>
        <translation>属性过大（YAML 最多 1 MB、10 万个值、展开后 10 MB 文本），请缩减后再切换或保存</translation>
    </message>
</context>
<context>
    <name>ModalConfirmPage</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>PickerFilterBar</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>PreviewWebViewContent</name>
    <message>
        <source>Resource loading timed out. Display may be incomplete.</source>
        <translation>资源加载超时，展示可能不完整</translation>
    </message>
    <message>
        <source>Failed to check loading state: %1</source>
        <translation>检测加载状态失败: %1</translation>
    </message>
    <message>
        <source>Failed to load resource: %1</source>
        <translation>加载资源出错: %1</translation>
    </message>
    <message>
        <source>Failed to convert Markdown: %1</source>
        <translation>转换 Markdown 失败: %1</translation>
    </message>
</context>
<context>
    <name>RoutePageAppBar</name>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>SavedFileSnackBar</name>
    <message>
        <source>Saved as: %1</source>
        <translation>已保存为：%1</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>显示位置</translation>
    </message>
    <message>
        <source>The folder could not be opened. The file may have been moved or deleted.</source>
        <translation>无法打开所在文件夹，文件可能已被移动或删除。</translation>
    </message>
</context>
<context>
    <name>SettingsCopyTrailing</name>
    <message>
        <source>Copy (system clipboard)</source>
        <translation>复制（系统剪贴板）</translation>
    </message>
</context>
<context>
    <name>SettingsFieldLabel</name>
    <message>
        <source> (required)</source>
        <translation>（必填）</translation>
    </message>
</context>
<context>
    <name>TagInputWidget</name>
    <message>
        <source>Invalid tag format: %1</source>
        <translation>标签格式无效: %1</translation>
    </message>
    <message numerus="yes">
        <source>Maximum %n tag(s) allowed</source>
        <translation>
            <numerusform>最多只能添加 %n 个标签</numerusform>
        </translation>
    </message>
    <message>
        <source>Tag %1 already exists</source>
        <translation>标签 %1 已存在</translation>
    </message>
</context>
<context>
    <name>UnknownLocationPage</name>
    <message>
        <source>Page Not Found</source>
        <translation>页面未找到</translation>
    </message>
    <message>
        <source>Nothing is shown at %1.</source>
        <translation>%1 没有对应的页面。</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>首页</translation>
    </message>
</context>
</TS>
