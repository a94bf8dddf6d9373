<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>NoteTitle</name>
    <message>
        <source>Untitled</source>
        <translation>无标题文档</translation>
    </message>
</context>
<context>
    <name>SpaceNameRules</name>
    <message>
        <source>Space name cannot be empty</source>
        <translation>空间名称不能为空</translation>
    </message>
    <message>
        <source>Space name cannot exceed 50 characters</source>
        <translation>空间名称不能超过50个字符</translation>
    </message>
    <message>
        <source>A space name may contain only letters, digits, spaces, dots, underscores and hyphens, and must start with a letter or digit</source>
        <translation>目录名称只能包含中英文、数字、空格、点号、下划线和连字符，且首字符必须是字母或数字</translation>
    </message>
</context>
</TS>
