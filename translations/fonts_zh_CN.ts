<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>FontSettingsScreen</name>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="189"/>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="191"/>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="193"/>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="416"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="274"/>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="308"/>
        <source>Installation incomplete. Please retry download.</source>
        <translation>安装不完整，请重试下载</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="322"/>
        <source>Zip size: </source>
        <translation>压缩包大小：</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="403"/>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="415"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="437"/>
        <source>Failed to load remote fonts: </source>
        <translation>加载远程字体失败: </translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="465"/>
        <source>Preview Text</source>
        <translation>预览文字</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="466"/>
        <source>Interface text size</source>
        <translation>界面字号</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="467"/>
        <source>Does not affect note editor body text.</source>
        <translation>不影响笔记编辑器正文字号。</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="468"/>
        <source>Available locally</source>
        <translation>本地可用字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="469"/>
        <source>Available in cloud</source>
        <translation>云端可用字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="470"/>
        <source>No cloud fonts available</source>
        <translation>暂无可下载的云端字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="471"/>
        <source>Refresh cloud fonts</source>
        <translation>刷新云端字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="479"/>
        <source>Loading remote fonts…</source>
        <translation>正在加载远程字体…</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="578"/>
        <source>Delete &quot;%1&quot;? If it&apos;s currently selected, the app will switch to &quot;Follow system&quot; first, then remove all downloaded files.</source>
        <translation>确定要删除「%1」吗？如果当前正在使用该字体，将先切换为「跟随系统」后再删除，并移除其所有已下载字体文件。</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="583"/>
        <source>Delete font</source>
        <translation>删除字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="593"/>
        <source>Font deleted</source>
        <translation>字体已删除</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="595"/>
        <source>Failed to delete font</source>
        <translation>删除字体失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="615"/>
        <source>Remote fonts refreshed</source>
        <translation>远程字体已刷新</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="618"/>
        <source>No updates</source>
        <translation>暂无更新</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="621"/>
        <source>Refresh failed. Using cached index.</source>
        <translation>刷新失败，将继续使用缓存</translation>
    </message>
    <message>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="624"/>
        <location filename="../src/widgets/fonts/font_settings_screen.cpp" line="631"/>
        <source>Refresh failed: </source>
        <translation>刷新失败: </translation>
    </message>
</context>
</TS>
