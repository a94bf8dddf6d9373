<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>FontSettingsScreen</name>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Installation incomplete. Please retry download.</source>
        <translation>安装不完整，请重试下载</translation>
    </message>
    <message>
        <source>Zip size: </source>
        <translation>压缩包大小：</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Preview Text</source>
        <translation>预览文字</translation>
    </message>
    <message>
        <source>Interface text size</source>
        <translation>界面字号</translation>
    </message>
    <message>
        <source>Does not affect note editor body text.</source>
        <translation>不影响笔记编辑器正文字号。</translation>
    </message>
    <message>
        <source>Available locally</source>
        <translation>本地可用字体</translation>
    </message>
    <message>
        <source>Available in cloud</source>
        <translation>云端可用字体</translation>
    </message>
    <message>
        <source>No cloud fonts available</source>
        <translation>暂无可下载的云端字体</translation>
    </message>
    <message>
        <source>Refresh cloud fonts</source>
        <translation>刷新云端字体</translation>
    </message>
    <message>
        <source>Loading remote fonts…</source>
        <translation>正在加载远程字体…</translation>
    </message>
    <message>
        <source>Delete &quot;%1&quot;? If it&apos;s currently selected, the app will switch to &quot;Follow system&quot; first, then remove all downloaded files.</source>
        <translation>确定要删除「%1」吗？如果当前正在使用该字体，将先切换为「跟随系统」后再删除，并移除其所有已下载字体文件。</translation>
    </message>
    <message>
        <source>Delete font</source>
        <translation>删除字体</translation>
    </message>
    <message>
        <source>Font deleted</source>
        <translation>字体已删除</translation>
    </message>
    <message>
        <source>Failed to delete font</source>
        <translation>删除字体失败</translation>
    </message>
    <message>
        <source>Remote fonts refreshed</source>
        <translation>远程字体已刷新</translation>
    </message>
    <message>
        <source>No updates</source>
        <translation>暂无更新</translation>
    </message>
    <message>
        <source>Refresh failed. Using cached index.</source>
        <translation>刷新失败，将继续使用缓存</translation>
    </message>
    <message>
        <source>The font list could not be read. Close this page and open it again.</source>
        <translation>无法读取字体列表。请关闭此页面后重新打开。</translation>
    </message>
    <message>
        <source>The cloud font list could not be refreshed. Check your internet connection and try again.</source>
        <translation>云端字体列表未能刷新，请检查网络连接后重试。</translation>
    </message>
    <message>
        <source>Installed on this computer</source>
        <translation>本机已安装的字体</translation>
    </message>
    <message>
        <source>Cloud fonts are not available in this build. Fonts copied into the user fonts folder can still be used.</source>
        <translation>此版本不提供云端字体。复制到用户字体文件夹中的字体仍可使用。</translation>
    </message>
</context>
</TS>
