<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>AppUpdateDialog</name>
    <message>
        <source>The update package could not be downloaded.</source>
        <translation>更新包下载失败。</translation>
    </message>
    <message>
        <source>The update package failed verification and was deleted.</source>
        <translation>更新包未通过校验，已删除。</translation>
    </message>
    <message>
        <source>The package could not be opened with the system&apos;s package installer.</source>
        <translation>无法用系统的软件包安装程序打开安装包。</translation>
    </message>
    <message>
        <source>This release has no signed package.</source>
        <translation>此版本没有带签名的安装包。</translation>
    </message>
    <message>
        <source>Update failed: %1</source>
        <translation>更新失败：%1</translation>
    </message>
    <message>
        <source>Update required</source>
        <translation>需要更新才能继续使用</translation>
    </message>
    <message>
        <source>Ready to install %1</source>
        <translation>新版本已就绪 %1</translation>
    </message>
    <message>
        <source>New version %1</source>
        <translation>发现新版本 %1</translation>
    </message>
    <message>
        <source>This version is no longer supported. Please update to %1 to continue.</source>
        <translation>当前版本已不再受支持，请更新至 %1 后继续。</translation>
    </message>
    <message>
        <source>Downloading update package…</source>
        <translation>正在下载更新包…</translation>
    </message>
    <message>
        <source>A newer version is available in the app store.</source>
        <translation>应用商店中有新版本可用。</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>忽略此版本</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>下载中…</translation>
    </message>
    <message>
        <source>Install now</source>
        <translation>立即安装</translation>
    </message>
    <message>
        <source>Update now</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <source>The update package is ready. Click Install to update.</source>
        <translation>安装包已下载完成，点击立即安装完成更新。</translation>
    </message>
    <message>
        <source>Click Update now to download and verify the package.</source>
        <translation>点击「立即更新」下载并校验安装包。</translation>
    </message>
    <message>
        <source>No program on this computer installs the package.</source>
        <translation>此电脑上没有可以安装该更新包的程序。</translation>
    </message>
    <message>
        <source>%1 (build %2)</source>
        <translation>%1（构建 %2）</translation>
    </message>
    <message>
        <source>The update package is kept on this computer:</source>
        <translation>更新包已保存在此电脑上：</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Copy path</source>
        <translation>复制路径</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>The package installer did not install the update.</source>
        <translation>软件包安装程序没有安装此更新。</translation>
    </message>
    <message>
        <source>No file manager could show the folder.</source>
        <translation>没有文件管理器能打开该文件夹。</translation>
    </message>
    <message>
        <source>The update package is kept in this folder:</source>
        <translation>更新包保存在此文件夹中：</translation>
    </message>
    <message>
        <source>Unpack %1 from it, then quit and start tulm-note in the unpacked folder.</source>
        <translation>从中解压 %1，然后退出，并在解压出的文件夹中启动 tulm-note。</translation>
    </message>
    <message>
        <source>To install it yourself, run this in a terminal, then quit and start Tulm Note again:</source>
        <translation>如需自行安装，请在终端中运行以下命令，然后退出并重新启动 Tulm Note：</translation>
    </message>
</context>
<context>
    <name>OptionalDiscoveryBanner</name>
    <message>
        <source>New version available</source>
        <translation>发现新版本</translation>
    </message>
    <message>
        <source>Don&apos;t remind me today</source>
        <translation>今天不再提醒</translation>
    </message>
</context>
</TS>
