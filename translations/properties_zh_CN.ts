<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>NoteEditorOutline</name>
    <message>
        <source>No headings</source>
        <translation>暂无标题</translation>
    </message>
</context>
<context>
    <name>NoteEditorProperties</name>
    <message>
        <source>Space</source>
        <translation>空间</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>标签</translation>
    </message>
    <message>
        <source>Enter tag (supports hierarchy, e.g., Work/Project)</source>
        <translation>输入标签（支持层级，如：工作/项目）</translation>
    </message>
    <message>
        <source>Created Time</source>
        <translation>创建时间</translation>
    </message>
    <message>
        <source>Updated Time</source>
        <translation>更新时间</translation>
    </message>
    <message>
        <source>Deleted Time</source>
        <translation>删除时间</translation>
    </message>
    <message>
        <source>Character count</source>
        <translation>字符数</translation>
    </message>
    <message numerus="yes">
        <source>%n character(s)</source>
        <translation>
            <numerusform>%n 字符</numerusform>
        </translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <source>Directory not found</source>
        <translation>未找到目录</translation>
    </message>
</context>
<context>
    <name>NoteEditorPropertiesPanel</name>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>大纲</translation>
    </message>
</context>
<context>
    <name>NoteMetaSection</name>
    <message>
        <source>Meta</source>
        <translation>元数据</translation>
    </message>
    <message>
        <source>These properties are too large, nested too deeply or not readable to show here. They are kept as they are and cannot be edited here.</source>
        <translation>这些属性过大、嵌套过深或无法读取，无法在此显示。它们将保持原样，且无法在此编辑。</translation>
    </message>
</context>
</TS>
