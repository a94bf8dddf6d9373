<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DesktopListTabButton</name>
    <message>
        <location filename="../src/widgets/publish/desktop_list_tab_bar.cpp" line="24"/>
        <source>Notes</source>
        <translation>笔记</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/desktop_list_tab_bar.cpp" line="24"/>
        <source>Publish</source>
        <translation>发布</translation>
    </message>
</context>
<context>
    <name>PublishLogViewer</name>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="44"/>
        <source>No active preview session. Start preview first.</source>
        <translation>当前没有运行中的预览会话，请先启动预览。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="122"/>
        <source>Filter by level</source>
        <translation>按级别过滤</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="219"/>
        <source>Search…</source>
        <translation>搜索…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="220"/>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="221"/>
        <source>Previous match</source>
        <translation>上一处</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="222"/>
        <source>Next match</source>
        <translation>下一处</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="620"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="624"/>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="626"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="644"/>
        <source>No content to copy</source>
        <translation>无可复制内容</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="646"/>
        <source>Selected text copied</source>
        <translation>已复制选中文本</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="648"/>
        <source>Full text copied</source>
        <translation>已复制全文</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="658"/>
        <source>Toggle word wrap</source>
        <translation>自动换行</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="659"/>
        <source>Scroll to bottom</source>
        <translation>跳到底部</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="661"/>
        <source>Reload from disk</source>
        <translation>从磁盘刷新</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="663"/>
        <source>Download log file</source>
        <translation>下载日志文件</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="707"/>
        <source>Log file not found on disk.</source>
        <translation>磁盘上找不到日志文件。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="710"/>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="716"/>
        <source>Save cancelled</source>
        <translation>已取消保存</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="723"/>
        <source> saved successfully</source>
        <translation> 保存成功</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="726"/>
        <source>Save failed: </source>
        <translation>保存失败: </translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="782"/>
        <source>Preview logs</source>
        <translation>预览日志</translation>
    </message>
</context>
<context>
    <name>PublishPreviewExperience</name>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="158"/>
        <source>Preview failed</source>
        <translation>预览失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="159"/>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="161"/>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="165"/>
        <source>Reset &amp; restart</source>
        <translation>重置并重启</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="163"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="166"/>
        <source>Select a site to preview.</source>
        <translation>请选择站点预览</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="185"/>
        <source>Starting preview…</source>
        <translation>正在启动预览…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="187"/>
        <source>Restarting preview…</source>
        <translation>正在重启预览…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_experience.cpp" line="189"/>
        <source>Resetting site cache and restarting…</source>
        <translation>正在清空站点缓存并重启…</translation>
    </message>
</context>
<context>
    <name>PublishPreviewWebChrome</name>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="247"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="249"/>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="250"/>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="524"/>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="252"/>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="253"/>
        <source>Open in system browser</source>
        <translation>在系统浏览器中打开</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="480"/>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="519"/>
        <source>Home</source>
        <translation>首页</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="521"/>
        <source>Reload</source>
        <translation>刷新</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="542"/>
        <source>Restart preview</source>
        <translation>重启预览</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="543"/>
        <source>Reset &amp; restart</source>
        <translation>重置并重启</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="544"/>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="545"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="546"/>
        <source>Deploy…</source>
        <translation>部署…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="547"/>
        <source>Logs</source>
        <translation>日志</translation>
    </message>
</context>
<context>
    <name>PublishSiteDelivery</name>
    <message>
        <location filename="../src/widgets/publish/publish_site_delivery.cpp" line="8"/>
        <source>Site export is not available yet</source>
        <translation>站点导出暂不可用</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_delivery.cpp" line="13"/>
        <source>Deploy is not available yet</source>
        <translation>部署暂不可用</translation>
    </message>
</context>
<context>
    <name>PublishSiteForm</name>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="227"/>
        <source>Config (YAML)</source>
        <translation>配置 (YAML)</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="256"/>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="289"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="267"/>
        <source>Edit publish site</source>
        <translation>编辑发布站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="267"/>
        <source>New publish site</source>
        <translation>新建发布站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="275"/>
        <source>Site name</source>
        <translation>站点名称</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="276"/>
        <source>Space</source>
        <translation>空间</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="277"/>
        <source>Root tag (optional)</source>
        <translation>根标签（可选）</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="278"/>
        <source>Maps hierarchical tags to folder paths. Example: ROOT/project/abc with root=ROOT becomes project/abc.</source>
        <translation>用于把层级标签映射到目录树。比如 ROOT/project/abc 在 root=ROOT 时会映射为 project/abc。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="280"/>
        <source>Example: ROOT (empty means no restriction)</source>
        <translation>例如 ROOT（留空则不限制）</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="281"/>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="282"/>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="283"/>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="284"/>
        <source>owner/name@ver, local *.zip, or https://…/*.zip URL</source>
        <translation>支持 owner/name@ver、本地 *.zip 文件名、以 *.zip 结尾的下载 URL</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="285"/>
        <source>Source is YAML, same structure as sitrox.yaml. Root keys: config, default_template, folders, inject_js, inject_css, redirects. Site name goes in the title field above.</source>
        <translation>源码为 YAML，结构与 sitrox.yaml 一致。根级字段：config、default_template、folders、inject_js、inject_css、redirects。站点名称填表单顶部。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="288"/>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="442"/>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="340"/>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="343"/>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="352"/>
        <source>Invalid theme expression</source>
        <translation>主题表达式无效</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="346"/>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="351"/>
        <source>URL must point to a recognizable .zip file</source>
        <translation>URL 须指向可识别的 .zip 文件</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="349"/>
        <source>Local theme zip not found in cache/themes/ or user/upload_themes/</source>
        <translation>本地主题 zip 未找到（请上传或放入 cache/themes/ 或 user/upload_themes/）</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="360"/>
        <source>Site name is required</source>
        <translation>请填写站点名称</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="412"/>
        <source>Config contains unknown keys (they would be dropped): </source>
        <translation>配置含未知字段（将被丢弃）：</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="421"/>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="449"/>
        <source>Save failed: </source>
        <translation>保存失败: </translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="473"/>
        <source>Choose theme zip</source>
        <translation>选择主题 zip 文件</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="526"/>
        <source>Publish site created</source>
        <translation>已创建发布站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_form.cpp" line="544"/>
        <source>Publish site updated</source>
        <translation>已更新发布站点</translation>
    </message>
</context>
<context>
    <name>PublishSiteListView</name>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="81"/>
        <source>Deploy in progress — tap to view</source>
        <translation>部署进行中，点击查看</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="266"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="281"/>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="591"/>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="284"/>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="381"/>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="596"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="380"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="417"/>
        <source>Publish sites</source>
        <translation>发布站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="418"/>
        <source>New publish site</source>
        <translation>新建发布站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="419"/>
        <source>No publish sites yet. Tap + to create one.</source>
        <translation>暂无发布站点，点击 + 创建</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="459"/>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="569"/>
        <source>Delete &quot;%1&quot;? This cannot be undone.</source>
        <translation>确定删除「%1」？此操作不可撤销。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="570"/>
        <source>Delete publish site?</source>
        <translation>删除发布站点？</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_list_view.cpp" line="578"/>
        <source>Publish site deleted</source>
        <translation>已删除发布站点</translation>
    </message>
</context>
<context>
    <name>PublishThemePicker</name>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="92"/>
        <source>Demo</source>
        <translation>演示</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="101"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="108"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="111"/>
        <source>Link copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="292"/>
        <source>Failed to load themes</source>
        <translation>加载主题列表失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="293"/>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="294"/>
        <source>No themes available</source>
        <translation>暂无可用主题</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="389"/>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="398"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_theme_picker.cpp" line="429"/>
        <source>Choose theme</source>
        <translation>选择模板</translation>
    </message>
</context>
</TS>
