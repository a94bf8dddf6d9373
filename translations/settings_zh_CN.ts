<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>AppLinksConfig</name>
    <message>
        <source>Help is not available in this build</source>
        <translation>此版本不提供帮助</translation>
    </message>
</context>
<context>
    <name>DesktopSettingsModal</name>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>Export notes</source>
        <translation>导出笔记</translation>
    </message>
    <message>
        <source>Import notes</source>
        <translation>导入笔记</translation>
    </message>
    <message>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>DesktopSettingsSubpage</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>ExchangeDateField</name>
    <message>
        <source>YYYY-MM-DD</source>
        <translation>YYYY-MM-DD</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Pick date</source>
        <translation>选择日期</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ExchangeMoreOptionsHeader</name>
    <message>
        <source>More options</source>
        <translation>更多选项</translation>
    </message>
    <message>
        <source>Configured</source>
        <translation>已配置</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>收起</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>展开</translation>
    </message>
</context>
<context>
    <name>ExportNotesSettingsScreen</name>
    <message>
        <source>Export notes</source>
        <translation>导出笔记</translation>
    </message>
    <message>
        <source>Start date</source>
        <translation>开始日期</translation>
    </message>
    <message>
        <source>Only export notes updated after this date. Leave empty for no lower bound.</source>
        <translation>只导出更新时间晚于该日期的笔记；留空表示不限制起始日期。</translation>
    </message>
    <message>
        <source>End date</source>
        <translation>结束日期</translation>
    </message>
    <message>
        <source>Only export notes updated before this date. Leave empty for no upper bound.</source>
        <translation>只导出更新时间早于该日期的笔记；留空表示不限制结束日期。</translation>
    </message>
    <message>
        <source>Enter tag (supports hierarchy, e.g., Work/Project)</source>
        <translation>输入标签（支持层级，如：工作/项目）</translation>
    </message>
    <message>
        <source>Tag filter</source>
        <translation>标签过滤</translation>
    </message>
    <message>
        <source>Only export notes containing these tags. Hierarchical tags are supported (e.g. ROOT/project).</source>
        <translation>仅导出包含这些标签的笔记。支持层级标签（例如 ROOT/project）。</translation>
    </message>
    <message>
        <source>Tag path root</source>
        <translation>标签路径根</translation>
    </message>
    <message>
        <source>Maps hierarchical tags to folder paths. Example: ROOT/project/abc with root=ROOT becomes project/abc.</source>
        <translation>用于把层级标签映射到目录树。比如 ROOT/project/abc 在 root=ROOT 时会映射为 project/abc。</translation>
    </message>
    <message>
        <source>Filter by space</source>
        <translation>按空间筛选</translation>
    </message>
    <message>
        <source>Export only notes in this space; choose Inbox for notes with no space; choose All to skip space filtering.</source>
        <translation>仅导出属于该空间的笔记；选「收件箱」表示仅 dir 为空的笔记；选「全部」不按空间过滤。</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Run export</source>
        <translation>开始导出</translation>
    </message>
    <message>
        <source>Start date cannot be later than end date</source>
        <translation>开始日期不能晚于结束日期</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>导出失败</translation>
    </message>
    <message>
        <source>Space list is not loaded yet. Please try again in a moment.</source>
        <translation>空间列表尚未加载完成，请稍后重试。</translation>
    </message>
    <message>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <source>Export completed</source>
        <translation>导出成功</translation>
    </message>
    <message>
        <source>File name: </source>
        <translation>文件名：</translation>
    </message>
</context>
<context>
    <name>ImportNotesSettingsScreen</name>
    <message>
        <source>Import notes</source>
        <translation>导入笔记</translation>
    </message>
    <message>
        <source>Choose import source</source>
        <translation>选择导入来源</translation>
    </message>
    <message>
        <source>Supports zip archives, a folder of markdown files, or a single .md file.</source>
        <translation>支持 zip 压缩包、文件夹（递归导入其中全部 .md）或单个 markdown（.md）文件。</translation>
    </message>
    <message>
        <source>Choose file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>ID conflict strategy</source>
        <translation>ID 冲突策略</translation>
    </message>
    <message>
        <source>Defines how to handle note ID conflicts between imported data and local notes.</source>
        <translation>当导入文件中的笔记 ID 与本地冲突时，按此策略处理。</translation>
    </message>
    <message>
        <source>Skip existing notes</source>
        <translation>跳过已存在笔记</translation>
    </message>
    <message>
        <source>Overwrite local notes</source>
        <translation>覆盖本地已有笔记</translation>
    </message>
    <message>
        <source>Import as new copy</source>
        <translation>导入为新副本</translation>
    </message>
    <message>
        <source>Default space</source>
        <translation>默认空间</translation>
    </message>
    <message>
        <source>When METABLOCK has no valid space or a fallback is needed, imported notes go here; choose Not specified to follow METABLOCK and system rules.</source>
        <translation>当 METABLOCK 未给出有效空间或需回退时，将笔记归入此处；选「未指定」则按 METABLOCK 与系统规则。</translation>
    </message>
    <message>
        <source>Ignore space in METABLOCK</source>
        <translation>忽略 METABLOCK 中的空间</translation>
    </message>
    <message>
        <source>When enabled, always use the Default space above and ignore METABLOCK dir.</source>
        <translation>开启后一律使用上方「默认空间」解析结果，不再读取 METABLOCK 的 dir。</translation>
    </message>
    <message>
        <source>Enter tag (supports hierarchy, e.g., Work/Project)</source>
        <translation>输入标签（支持层级，如：工作/项目）</translation>
    </message>
    <message>
        <source>Append tags</source>
        <translation>追加标签</translation>
    </message>
    <message>
        <source>Append these tags to every imported note without removing existing tags.</source>
        <translation>为所有导入笔记统一追加这些标签，不会移除原有标签。</translation>
    </message>
    <message>
        <source>Tag path root</source>
        <translation>标签路径根</translation>
    </message>
    <message>
        <source>Maps hierarchical tags to folder paths. Example: ROOT/project/abc with root=ROOT becomes project/abc.</source>
        <translation>用于把层级标签映射到目录树。比如 ROOT/project/abc 在 root=ROOT 时会映射为 project/abc。</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Run import</source>
        <translation>开始导入</translation>
    </message>
    <message>
        <source>No import source selected yet</source>
        <translation>尚未选择导入来源</translation>
    </message>
    <message>
        <source>Import completed</source>
        <translation>导入成功</translation>
    </message>
    <message>
        <source>Added</source>
        <translation>新增</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Overwritten</source>
        <translation>覆盖</translation>
    </message>
    <message>
        <source>Copies</source>
        <translation>副本</translation>
    </message>
    <message>
        <source>Please choose a zip, folder, or markdown file first</source>
        <translation>请先选择 zip、文件夹或 markdown 文件</translation>
    </message>
    <message>
        <source>Import failed</source>
        <translation>导入失败</translation>
    </message>
    <message>
        <source>Space list is not loaded yet. Please try again in a moment.</source>
        <translation>空间列表尚未加载完成，请稍后重试。</translation>
    </message>
</context>
<context>
    <name>LanguageSettingsScreen</name>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
</context>
<context>
    <name>NotesExchangeService</name>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>Not enough space</source>
        <translation>空间不足</translation>
    </message>
    <message>
        <source>Cannot read the archive: %1</source>
        <translation>无法读取压缩包：%1</translation>
    </message>
</context>
<context>
    <name>SettingsCheckForUpdatesTile</name>
    <message>
        <source>Check for updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Version info copied</source>
        <translation>版本信息已复制</translation>
    </message>
    <message>
        <source>Update metadata is incomplete (missing app store link and install package). Please try again later.</source>
        <translation>更新元数据不完整（缺少商店链接与安装包信息），请稍后再试。</translation>
    </message>
    <message>
        <source>You are on the latest version</source>
        <translation>已是最新版本</translation>
    </message>
    <message>
        <source>Updates are not available in this build</source>
        <translation>此版本不提供更新检查</translation>
    </message>
    <message>
        <source>Update check failed. Check your internet connection and try again.</source>
        <translation>检查更新失败，请检查网络连接后再试。</translation>
    </message>
</context>
<context>
    <name>SettingsHomeListBody</name>
    <message>
        <source>Simplified Chinese</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Light theme</source>
        <translation>浅色主题</translation>
    </message>
    <message>
        <source>Dark theme</source>
        <translation>深色主题</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <source>Export notes</source>
        <translation>导出笔记</translation>
    </message>
    <message>
        <source>Export as zip or folder structure</source>
        <translation>导出为 zip 或目录结构</translation>
    </message>
    <message>
        <source>Import notes</source>
        <translation>导入笔记</translation>
    </message>
    <message>
        <source>Import from zip, folder, or markdown file</source>
        <translation>从 zip、文件夹或 markdown 文件导入</translation>
    </message>
    <message>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
    <message>
        <source>Configure Vercel, Netlify, or EdgeOne credentials</source>
        <translation>配置 Vercel、Netlify 或 EdgeOne 凭证</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Documentation</source>
        <translation>在线文档</translation>
    </message>
    <message>
        <source>Contact us</source>
        <translation>联系我们</translation>
    </message>
    <message>
        <source>Contact email copied</source>
        <translation>邮箱地址已复制</translation>
    </message>
    <message>
        <source>Privacy policy</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <source>Terms of service</source>
        <translation>服务条款</translation>
    </message>
    <message>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
</context>
<context>
    <name>SettingsPageNotAvailable</name>
    <message>
        <source>This page is not available yet.</source>
        <translation>此页面暂不可用。</translation>
    </message>
</context>
<context>
    <name>SettingsRebuildSearchIndexTile</name>
    <message>
        <source>Rebuild search index</source>
        <translation>重建搜索索引</translation>
    </message>
    <message>
        <source>Rebuilding search index…</source>
        <translation>正在重建搜索索引…</translation>
    </message>
    <message>
        <source>Full rebuild from local notes for full-text search</source>
        <translation>从本地笔记全量重建全文索引</translation>
    </message>
    <message>
        <source>Search index is rebuilding, please wait</source>
        <translation>正在重建搜索索引，请稍候</translation>
    </message>
    <message>
        <source>Search index rebuilt (%1 notes)</source>
        <translation>搜索索引已重建（%1 条笔记）</translation>
    </message>
    <message>
        <source>The search index could not be rebuilt. Try again later.</source>
        <translation>搜索索引未能重建，请稍后再试。</translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>ThemeSettingsScreen</name>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Light theme</source>
        <translation>浅色主题</translation>
    </message>
    <message>
        <source>Dark theme</source>
        <translation>深色主题</translation>
    </message>
    <message>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
</context>
</TS>
