<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>CoreLibraryErrorDialogHost</name>
    <message>
        <source>The core library&apos;s start-up state is unknown (isReady=false and no error recorded). Quit the app completely and start it again; if this happens again, see the log.</source>
        <translation>应用核心库启动状态未知（isReady=false 且无错误记录）。请完全退出后重新启动；若仍出现请查看日志。</translation>
    </message>
</context>
<context>
    <name>DesktopWindowLifecycle</name>
    <message>
        <source>Changes not saved</source>
        <translation>更改未保存</translation>
    </message>
    <message>
        <source>The latest changes to the open note could not be saved. If you quit now, they are lost.</source>
        <translation>打开的笔记的最新更改未能保存。现在退出，这些更改将会丢失。</translation>
    </message>
    <message>
        <source>Quit Anyway</source>
        <translation>仍然退出</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>留下</translation>
    </message>
</context>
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
    <message>
        <source>Your notes store is damaged, so nothing more is written to it. &quot;Recover notes&quot; copies everything that can still be read into a new store and keeps the damaged file aside.</source>
        <translation>笔记库已损坏，不会再写入任何内容。「恢复笔记」会把仍可读取的内容复制到新的笔记库，并保留损坏的文件。</translation>
    </message>
    <message>
        <source>Your notes were saved by a newer version of Tulm Note. Install that version or a later one to open them. Nothing was changed.</source>
        <translation>你的笔记由更新版本的 Tulm Note 保存。请安装该版本或更新的版本来打开它们。未做任何更改。</translation>
    </message>
    <message>
        <source>The notes store in %1 is a link to another place, which Tulm Note does not open. Put the file itself in its place, then retry. Nothing was changed.</source>
        <translation>%1 中的笔记库是指向其他位置的链接，Tulm Note 不会打开它。请用文件本身替换该链接，然后重试。未做任何更改。</translation>
    </message>
    <message>
        <source>Tulm Note cannot write to its notes store in %1. Give your user account write access to that folder and the files in it, then retry. Nothing was changed.</source>
        <translation>Tulm Note 无法写入 %1 中的笔记库。请为你的用户账户授予该文件夹及其中文件的写入权限，然后重试。未做任何更改。</translation>
    </message>
    <message>
        <source>Tulm Note could not open the folder in your Documents folder where it keeps your notes. Make sure the Documents folder exists and that you can write to it, then retry.</source>
        <translation>Tulm Note 无法打开“文档”文件夹中用来保存笔记的文件夹。请确认“文档”文件夹存在且可写入，然后重试。</translation>
    </message>
    <message>
        <source>Tulm Note could not open its data folder %1. Check that the folder exists and that you can write to it, then retry.</source>
        <translation>Tulm Note 无法打开数据文件夹 %1。请检查该文件夹是否存在、是否可写入，然后重试。</translation>
    </message>
    <message>
        <source>Tulm Note could not load its core library, so it cannot open your notes. Reinstall Tulm Note, then start it again.</source>
        <translation>Tulm Note 无法加载核心库，因此无法打开你的笔记。请重新安装 Tulm Note 后再启动。</translation>
    </message>
    <message>
        <source>Tulm Note could not open your notes store in %1. Retry; if it keeps failing, copy the error details below and include them when you ask for help.</source>
        <translation>Tulm Note 无法打开 %1 中的笔记库。请重试；如果仍然失败，请复制下方的错误详情，并在寻求帮助时附上。</translation>
    </message>
    <message>
        <source>Your notes were recovered into a new store. The damaged store is kept beside it in the data folder.</source>
        <translation>笔记已恢复到新的笔记库，损坏的笔记库保留在数据文件夹中。</translation>
    </message>
    <message>
        <source>Your notes could not be recovered. Nothing was changed. Try again; if it keeps failing, the log in the data folder&apos;s &quot;logs&quot; folder says why.</source>
        <translation>笔记未能恢复，未做任何更改。请重试；如果仍然失败，可在数据文件夹的“logs”文件夹中的日志里查看原因。</translation>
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
