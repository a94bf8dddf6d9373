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
        <source>Operation failed: %1</source>
        <translation>操作失败：%1</translation>
    </message>
    <message>
        <source>Saved as: %1</source>
        <translation>已保存为：%1</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>显示位置</translation>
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
