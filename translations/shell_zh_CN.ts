<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>FatalCoreBootstrapScreen</name>
    <message>
        <source>Unable to start the app</source>
        <translation>应用无法启动</translation>
    </message>
    <message>
        <source>The core library failed to initialize. The app cannot run until this is fixed. See the error details below, then retry or exit.</source>
        <translation>核心库初始化失败，应用无法正常运行。请查看下方错误信息，修复环境后点击「重试」，或退出应用。</translation>
    </message>
    <message>
        <source>Error details</source>
        <translation>错误详情</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Exit app</source>
        <translation>退出应用</translation>
    </message>
    <message>
        <source>Recover notes</source>
        <translation>恢复笔记</translation>
    </message>
    <message>
        <source>Full text copied</source>
        <translation>已复制全文</translation>
    </message>
</context>
<context>
    <name>HomeNarrowAppBars</name>
    <message>
        <source>New publish site</source>
        <translation>新建发布站点</translation>
    </message>
    <message>
        <source>Publish sites</source>
        <translation>发布站点</translation>
    </message>
    <message>
        <source>Exit selection</source>
        <translation>退出选择</translation>
    </message>
    <message>
        <source>Clear selection</source>
        <translation>取消全选</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Open navigation menu</source>
        <translation>打开导航菜单</translation>
    </message>
    <message>
        <source>New Note</source>
        <translation>新建笔记</translation>
    </message>
    <message>
        <source>All Notes</source>
        <translation>全部笔记</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>回收站</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空间</translation>
    </message>
</context>
<context>
    <name>HomeScreen</name>
    <message>
        <source>Navigation panel is temporarily hidden because the window is too narrow.</source>
        <translation>窗口宽度不足，导航栏已临时收起。</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空间</translation>
    </message>
</context>
<context>
    <name>PolicyConsentDialog</name>
    <message>
        <source>Welcome to Tulm Note</source>
        <translation>欢迎使用 Tulm Note</translation>
    </message>
    <message>
        <source>What’s changed</source>
        <translation>更新说明</translation>
    </message>
    <message>
        <source>Welcome to Tulm Note—a lightweight notebook built around plain-text Markdown, so you can write, organize, and share with less friction. When you’re getting started, take a moment to read the Privacy Policy and Terms of Service, then you’re all set.</source>
        <translation>欢迎使用 Tulm Note。这是一款专注于 Markdown 纯文本记录的轻量笔记工具，帮助你更顺手地完成写作、整理与分享。首次使用时，你可以先了解《隐私政策》和《用户协议》，再开始使用应用。</translation>
    </message>
    <message>
        <source>We’ve refreshed our Privacy Policy and Terms of Service to spell out more clearly how we use and protect your data. When you’re ready, take a look—then you can keep using Tulm Note.</source>
        <translation>我们对《隐私政策》和《用户协议》做了一些更新，以更清晰地说明数据的使用与保护方式。你可以先了解相关内容，再继续使用 Tulm Note。</translation>
    </message>
    <message>
        <source>Read privacy policy</source>
        <translation>阅读隐私政策</translation>
    </message>
    <message>
        <source>Read terms of service</source>
        <translation>阅读用户协议</translation>
    </message>
    <message>
        <source>Agree and continue</source>
        <translation>同意并继续</translation>
    </message>
    <message>
        <source>Not now (exit app)</source>
        <translation>暂不继续（退出应用）</translation>
    </message>
    <message>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
    <message>
        <source>Welcome to Tulm Note—a lightweight notebook built around plain-text Markdown, so you can write, organize, and share with less friction. Agree to continue and you’re all set.</source>
        <translation>欢迎使用 Tulm Note。这是一款专注于 Markdown 纯文本记录的轻量笔记工具，帮助你更顺手地完成写作、整理与分享。同意后即可开始使用。</translation>
    </message>
    <message>
        <source>We’ve updated how Tulm Note uses and protects your data. Agree to continue and keep using Tulm Note.</source>
        <translation>我们更新了 Tulm Note 使用与保护数据的方式。同意后即可继续使用 Tulm Note。</translation>
    </message>
</context>
</TS>
