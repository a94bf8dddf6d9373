<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>PreviewPage</name>
    <message>
        <source>Made with Tulm Note</source>
        <translation>使用 Tulm Note 制作</translation>
    </message>
</context>
</TS>
