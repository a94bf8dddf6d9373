<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>AppCommandPalette</name>
    <message>
        <source>Open Settings</source>
        <translation>打开设置</translation>
    </message>
    <message>
        <source>New space</source>
        <translation>新建空间</translation>
    </message>
    <message>
        <source>New note</source>
        <translation>新建笔记</translation>
    </message>
    <message>
        <source>Switch space</source>
        <translation>切换空间</translation>
    </message>
    <message>
        <source>Navigation</source>
        <translation>导航</translation>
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
        <source>Search note list</source>
        <translation>搜索笔记列表</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>CommandPaletteGroup</name>
    <message>
        <source>Core</source>
        <translation>核心</translation>
    </message>
    <message>
        <source>Editing</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>笔记</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Extended</source>
        <translation>扩展</translation>
    </message>
</context>
<context>
    <name>CommandPaletteRootShortcuts</name>
    <message>
        <source>Your shortcuts file cannot be used, so your own shortcuts are off until it is fixed: %1</source>
        <translation>快捷键文件无法使用，修复前自定义快捷键不生效：%1</translation>
    </message>
</context>
<context>
    <name>CommandShortcutRecordingOverlay</name>
    <message>
        <source>Shortcut already used by &quot;%1&quot;</source>
        <translation>快捷键已被「%1」占用</translation>
    </message>
    <message>
        <source>The shortcut could not be saved. The shortcuts file in the documents folder could not be read or written: check it, then try again.</source>
        <translation>快捷键未能保存。文稿文件夹中的快捷键文件无法读取或写入：请检查后再试。</translation>
    </message>
</context>
<context>
    <name>CommandShortcutRecordingPopup</name>
    <message>
        <source>Press the desired key combination, then press Enter.</source>
        <translation>按下目标组合键，然后按 Enter 确认。</translation>
    </message>
    <message>
        <source>Restore default</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Enter a complete key combination (modifier keys only are not enough).</source>
        <translation>请先录入完整的组合键（仅有修饰键不够）。</translation>
    </message>
</context>
</TS>
