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
</context>
<context>
    <name>CommandPaletteAsyncRunner</name>
    <message>
        <source>Working…</source>
        <translation>处理中…</translation>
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
</TS>
