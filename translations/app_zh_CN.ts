<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>AppRoutes</name>
    <message>
        <source>No preview data</source>
        <translation>无预览数据</translation>
    </message>
    <message>
        <source>No URL provided</source>
        <translation>未提供链接地址</translation>
    </message>
    <message>
        <source>Preview failed</source>
        <translation>预览失败</translation>
    </message>
</context>
<context>
    <name>AppStartup</name>
    <message>
        <source>The app&apos;s documents folder could not be found, so the core library cannot start</source>
        <translation>无法获取应用文档目录，核心库无法初始化</translation>
    </message>
    <message>
        <source>The core library did not finish starting</source>
        <translation>核心库未完成初始化</translation>
    </message>
    <message>
        <source>An import was cut short when the app last closed. The note it had written was taken back; import the file again.</source>
        <translation>上次关闭应用时有一次导入未完成，它写入的那篇笔记已撤回；请重新导入该文件。</translation>
    </message>
    <message>
        <source>An import was cut short when the app last closed. The %1 notes it had written were taken back; import the file again.</source>
        <translation>上次关闭应用时有一次导入未完成，它写入的 %1 篇笔记已撤回；请重新导入该文件。</translation>
    </message>
</context>
<context>
    <name>SettingsRoutes</name>
    <message>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
</context>
</TS>
