<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppUpdateDialog</name>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="137"/>
        <source>The update package could not be downloaded.</source>
        <translation>更新包下载失败。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="139"/>
        <source>The update package failed verification and was deleted.</source>
        <translation>更新包未通过校验，已删除。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="141"/>
        <source>The package could not be opened with the system&apos;s package installer.</source>
        <translation>无法用系统的软件包安装程序打开安装包。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="143"/>
        <source>This release has no signed package.</source>
        <translation>此版本没有带签名的安装包。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="144"/>
        <source>Update failed: %1</source>
        <translation>更新失败：%1</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="171"/>
        <source>Update required</source>
        <translation>需要更新才能继续使用</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="173"/>
        <source>Ready to install %1</source>
        <translation>新版本已就绪 %1</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="175"/>
        <source>New version %1</source>
        <translation>发现新版本 %1</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="179"/>
        <source>This version is no longer supported. Please update to %1 to continue.</source>
        <translation>当前版本已不再受支持，请更新至 %1 后继续。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="182"/>
        <source>The update package is ready. Tap Install to update.</source>
        <translation>安装包已下载完成，点击立即安装完成更新。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="184"/>
        <source>Downloading update package…</source>
        <translation>正在下载更新包…</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="186"/>
        <source>Tap Update now to download and verify the package.</source>
        <translation>点击「立即更新」下载并校验安装包。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="188"/>
        <source>A newer version is available in the app store.</source>
        <translation>应用商店中有新版本可用。</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="205"/>
        <source>Skip this version</source>
        <translation>忽略此版本</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="206"/>
        <source>Later</source>
        <translation>稍后</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="211"/>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="213"/>
        <source>Downloading…</source>
        <translation>下载中…</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="215"/>
        <source>Install now</source>
        <translation>立即安装</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/app_update_dialog.cpp" line="217"/>
        <source>Update now</source>
        <translation>立即更新</translation>
    </message>
</context>
<context>
    <name>OptionalDiscoveryBanner</name>
    <message>
        <location filename="../src/widgets/update/optional_discovery_banner.cpp" line="87"/>
        <source>New version available</source>
        <translation>发现新版本</translation>
    </message>
    <message>
        <location filename="../src/widgets/update/optional_discovery_banner.cpp" line="88"/>
        <source>Don&apos;t remind me today</source>
        <translation>今天不再提醒</translation>
    </message>
</context>
</TS>
