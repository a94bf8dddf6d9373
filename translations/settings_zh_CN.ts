<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DesktopSettingsModal</name>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="126"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="129"/>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="132"/>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="135"/>
        <source>Export notes</source>
        <translation>导出笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="138"/>
        <source>Import notes</source>
        <translation>导入笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="141"/>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="147"/>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>DesktopSettingsSubpage</name>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="159"/>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="242"/>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="243"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="173"/>
        <location filename="../src/widgets/settings/desktop_settings_modal.cpp" line="245"/>
        <source>Back</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>ExchangeDateField</name>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="514"/>
        <source>YYYY-MM-DD</source>
        <translation>YYYY-MM-DD</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="515"/>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="516"/>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="517"/>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="518"/>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="538"/>
        <source>Pick date</source>
        <translation>选择日期</translation>
    </message>
</context>
<context>
    <name>ExchangeMoreOptionsHeader</name>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="354"/>
        <source>More options</source>
        <translation>更多选项</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="355"/>
        <source>Configured</source>
        <translation>已配置</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="356"/>
        <source>Collapse</source>
        <translation>收起</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/exchange_widgets.cpp" line="356"/>
        <source>Expand</source>
        <translation>展开</translation>
    </message>
</context>
<context>
    <name>ExportNotesSettingsScreen</name>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="38"/>
        <source>Export notes</source>
        <translation>导出笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="125"/>
        <source>Start date</source>
        <translation>开始日期</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="126"/>
        <source>Only export notes updated after this date. Leave empty for no lower bound.</source>
        <translation>只导出更新时间晚于该日期的笔记；留空表示不限制起始日期。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="128"/>
        <source>End date</source>
        <translation>结束日期</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="129"/>
        <source>Only export notes updated before this date. Leave empty for no upper bound.</source>
        <translation>只导出更新时间早于该日期的笔记；留空表示不限制结束日期。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="131"/>
        <source>Enter tag (supports hierarchy, e.g., Work/Project)</source>
        <translation>输入标签（支持层级，如：工作/项目）</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="132"/>
        <source>Tag filter</source>
        <translation>标签过滤</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="134"/>
        <source>Only export notes containing these tags. Hierarchical tags are supported (e.g. ROOT/project).</source>
        <translation>仅导出包含这些标签的笔记。支持层级标签（例如 ROOT/project）。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="136"/>
        <source>Tag path root</source>
        <translation>标签路径根</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="138"/>
        <source>Maps hierarchical tags to folder paths. Example: ROOT/project/abc with root=ROOT becomes project/abc.</source>
        <translation>用于把层级标签映射到目录树。比如 ROOT/project/abc 在 root=ROOT 时会映射为 project/abc。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="140"/>
        <source>Filter by space</source>
        <translation>按空间筛选</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="141"/>
        <source>Export only notes in this space; choose Inbox for notes with no space; choose All to skip space filtering.</source>
        <translation>仅导出属于该空间的笔记；选「收件箱」表示仅 dir 为空的笔记；选「全部」不按空间过滤。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="143"/>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="144"/>
        <source>Run export</source>
        <translation>开始导出</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="173"/>
        <source>Start date cannot be later than end date</source>
        <translation>开始日期不能晚于结束日期</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="187"/>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="220"/>
        <source>Export failed</source>
        <translation>导出失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="188"/>
        <source>Space list is not loaded yet. Please try again in a moment.</source>
        <translation>空间列表尚未加载完成，请稍后重试。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="201"/>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="210"/>
        <source>Export completed</source>
        <translation>导出成功</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/export_notes_settings_screen.cpp" line="210"/>
        <source>File name: </source>
        <translation>文件名：</translation>
    </message>
</context>
<context>
    <name>ImportNotesSettingsScreen</name>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="43"/>
        <source>Import notes</source>
        <translation>导入笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="173"/>
        <source>Choose import source</source>
        <translation>选择导入来源</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="174"/>
        <source>Supports zip archives, a folder of markdown files, or a single .md file.</source>
        <translation>支持 zip 压缩包、文件夹（递归导入其中全部 .md）或单个 markdown（.md）文件。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="176"/>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="261"/>
        <source>Choose file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="177"/>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="274"/>
        <source>Choose folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="178"/>
        <source>ID conflict strategy</source>
        <translation>ID 冲突策略</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="179"/>
        <source>Defines how to handle note ID conflicts between imported data and local notes.</source>
        <translation>当导入文件中的笔记 ID 与本地冲突时，按此策略处理。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="186"/>
        <source>Skip existing notes</source>
        <translation>跳过已存在笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="189"/>
        <source>Overwrite local notes</source>
        <translation>覆盖本地已有笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="192"/>
        <source>Import as new copy</source>
        <translation>导入为新副本</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="198"/>
        <source>Default space</source>
        <translation>默认空间</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="199"/>
        <source>When METABLOCK has no valid space or a fallback is needed, imported notes go here; choose Not specified to follow METABLOCK and system rules.</source>
        <translation>当 METABLOCK 未给出有效空间或需回退时，将笔记归入此处；选「未指定」则按 METABLOCK 与系统规则。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="202"/>
        <source>Ignore space in METABLOCK</source>
        <translation>忽略 METABLOCK 中的空间</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="203"/>
        <source>When enabled, always use the Default space above and ignore METABLOCK dir.</source>
        <translation>开启后一律使用上方「默认空间」解析结果，不再读取 METABLOCK 的 dir。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="206"/>
        <source>Enter tag (supports hierarchy, e.g., Work/Project)</source>
        <translation>输入标签（支持层级，如：工作/项目）</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="207"/>
        <source>Append tags</source>
        <translation>追加标签</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="209"/>
        <source>Append these tags to every imported note without removing existing tags.</source>
        <translation>为所有导入笔记统一追加这些标签，不会移除原有标签。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="211"/>
        <source>Tag path root</source>
        <translation>标签路径根</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="213"/>
        <source>Maps hierarchical tags to folder paths. Example: ROOT/project/abc with root=ROOT becomes project/abc.</source>
        <translation>用于把层级标签映射到目录树。比如 ROOT/project/abc 在 root=ROOT 时会映射为 project/abc。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="215"/>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="216"/>
        <source>Run import</source>
        <translation>开始导入</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="225"/>
        <source>No import source selected yet</source>
        <translation>尚未选择导入来源</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="246"/>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="333"/>
        <source>Import completed</source>
        <translation>导入成功</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="247"/>
        <source>Added</source>
        <translation>新增</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="248"/>
        <source>Skipped</source>
        <translation>跳过</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="249"/>
        <source>Overwritten</source>
        <translation>覆盖</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="250"/>
        <source>Copies</source>
        <translation>副本</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="302"/>
        <source>Please choose a zip, folder, or markdown file first</source>
        <translation>请先选择 zip、文件夹或 markdown 文件</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="315"/>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="342"/>
        <source>Import failed</source>
        <translation>导入失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/import_notes_settings_screen.cpp" line="316"/>
        <source>Space list is not loaded yet. Please try again in a moment.</source>
        <translation>空间列表尚未加载完成，请稍后重试。</translation>
    </message>
</context>
<context>
    <name>LanguageSettingsScreen</name>
    <message>
        <location filename="../src/widgets/settings/language_settings_screen.cpp" line="37"/>
        <location filename="../src/widgets/settings/language_settings_screen.cpp" line="48"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/language_settings_screen.cpp" line="51"/>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
</context>
<context>
    <name>SettingsCheckForUpdatesTile</name>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="142"/>
        <source>Check for updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="152"/>
        <source>Version info copied</source>
        <translation>版本信息已复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="180"/>
        <source>Update metadata is incomplete (missing app store link and install package). Please try again later.</source>
        <translation>更新元数据不完整（缺少商店链接与安装包信息），请稍后再试。</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="185"/>
        <source>You are on the latest version</source>
        <translation>已是最新版本</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="188"/>
        <source>Update check failed</source>
        <translation>检查更新失败</translation>
    </message>
</context>
<context>
    <name>SettingsCopyTrailing</name>
    <message>
        <location filename="../src/widgets/common/settings/settings_tiles.cpp" line="150"/>
        <source>Copy (system clipboard)</source>
        <translation>复制（系统剪贴板）</translation>
    </message>
</context>
<context>
    <name>SettingsFieldLabel</name>
    <message>
        <location filename="../src/widgets/common/settings/settings_tiles.cpp" line="504"/>
        <source> (required)</source>
        <translation>（必填）</translation>
    </message>
</context>
<context>
    <name>SettingsHomeListBody</name>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="165"/>
        <source>Simplified Chinese</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="169"/>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="178"/>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="189"/>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="173"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="175"/>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="181"/>
        <source>Light theme</source>
        <translation>浅色主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="184"/>
        <source>Dark theme</source>
        <translation>深色主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="188"/>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="191"/>
        <source>Export notes</source>
        <translation>导出笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="192"/>
        <source>Export as zip or folder structure</source>
        <translation>导出为 zip 或目录结构</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="193"/>
        <source>Import notes</source>
        <translation>导入笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="194"/>
        <source>Import from zip, folder, or markdown file</source>
        <translation>从 zip、文件夹或 markdown 文件导入</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="195"/>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="196"/>
        <source>Configure Vercel, Netlify, or EdgeOne credentials</source>
        <translation>配置 Vercel、Netlify 或 EdgeOne 凭证</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="198"/>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="199"/>
        <source>Documentation</source>
        <translation>在线文档</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="202"/>
        <source>Contact us</source>
        <translation>联系我们</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="205"/>
        <source>Contact email copied</source>
        <translation>邮箱地址已复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="207"/>
        <source>Privacy policy</source>
        <translation>隐私政策</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="208"/>
        <source>Terms of service</source>
        <translation>服务条款</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_home_list_body.cpp" line="225"/>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
</context>
<context>
    <name>SettingsPageNotAvailable</name>
    <message>
        <location filename="../src/widgets/settings/settings_route_page.cpp" line="54"/>
        <source>This page is not available yet.</source>
        <translation>此页面暂不可用。</translation>
    </message>
</context>
<context>
    <name>SettingsRebuildSearchIndexTile</name>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="56"/>
        <source>Rebuild search index</source>
        <translation>重建搜索索引</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="57"/>
        <source>Rebuilding search index…</source>
        <translation>正在重建搜索索引…</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="58"/>
        <source>Full rebuild from local notes for full-text search</source>
        <translation>从本地笔记全量重建全文索引</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="103"/>
        <source>Search index is rebuilding, please wait</source>
        <translation>正在重建搜索索引，请稍候</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="113"/>
        <source>Search index rebuilt (%1 notes)</source>
        <translation>搜索索引已重建（%1 条笔记）</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/settings_action_tiles.cpp" line="117"/>
        <source>Failed to rebuild search index: </source>
        <translation>重建搜索索引失败：</translation>
    </message>
</context>
<context>
    <name>SettingsRoutes</name>
    <message>
        <location filename="../src/app/app_routes.cpp" line="109"/>
        <source>Font</source>
        <translation>字体</translation>
    </message>
    <message>
        <location filename="../src/app/app_routes.cpp" line="123"/>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <location filename="../src/widgets/settings/settings_screen.cpp" line="19"/>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>ThemeSettingsScreen</name>
    <message>
        <location filename="../src/widgets/settings/theme_settings_screen.cpp" line="29"/>
        <location filename="../src/widgets/settings/theme_settings_screen.cpp" line="40"/>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/theme_settings_screen.cpp" line="41"/>
        <source>Light theme</source>
        <translation>浅色主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/theme_settings_screen.cpp" line="41"/>
        <source>Dark theme</source>
        <translation>深色主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/settings/theme_settings_screen.cpp" line="41"/>
        <source>Follow system</source>
        <translation>跟随系统</translation>
    </message>
</context>
</TS>
