<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeployCredentialStore</name>
    <message>
        <location filename="../src/services/publish/deploy_credential_store.cpp" line="15"/>
        <source>The system credential store is not available</source>
        <translation>系统凭据存储不可用</translation>
    </message>
</context>
<context>
    <name>DeployModal</name>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="85"/>
        <source>Open link</source>
        <translation>打开链接</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="88"/>
        <source>Copy link</source>
        <translation>复制地址</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="94"/>
        <source>Link copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="277"/>
        <source>No remote sites found</source>
        <translation>未找到远程站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="307"/>
        <source>A deploy is already in progress for this site.</source>
        <translation>该站点已有部署任务进行中。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="317"/>
        <source>Select a platform</source>
        <translation>请选择平台</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="321"/>
        <source>Not configured</source>
        <translation>未配置</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="330"/>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="331"/>
        <source>Select a project</source>
        <translation>请选择项目</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="345"/>
        <source>Deploying…</source>
        <translation>部署中…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="345"/>
        <source>Start deploy</source>
        <translation>开始部署</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="350"/>
        <source>Platform</source>
        <translation>部署平台</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="351"/>
        <source>Project name</source>
        <translation>项目名称</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="353"/>
        <source>Configure platform credentials in Settings first.</source>
        <translation>请先在设置中配置平台凭证。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="354"/>
        <source>Open settings</source>
        <translation>前往设置</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="355"/>
        <source>Re-export site</source>
        <translation>重新导出站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="356"/>
        <source>Run a full site export before deploying</source>
        <translation>部署前重新导出全部页面</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="357"/>
        <source>Site: %1 · Theme: %2</source>
        <translation>站点: %1 · 主题: %2</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="358"/>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="709"/>
        <source>Deploy history</source>
        <translation>部署历史</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="390"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="391"/>
        <source>Prepare</source>
        <translation>准备</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="392"/>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="393"/>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="731"/>
        <source>Deploy</source>
        <translation>部署</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="437"/>
        <source>Downloaded %1 · Pending %2 · Discovered %3</source>
        <translation>已下载 %1 · 待处理 %2 · 已发现 %3</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="442"/>
        <source>%1 page(s) failed</source>
        <translation>%1 页失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="452"/>
        <source>Waiting for platform…</source>
        <translation>等待平台部署…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="453"/>
        <source>Preparing…</source>
        <translation>准备中…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="461"/>
        <source>Deploy succeeded</source>
        <translation>部署成功</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="466"/>
        <source>Artifact size: </source>
        <translation>产物大小: </translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="471"/>
        <source>Deploy failed</source>
        <translation>部署失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="475"/>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="485"/>
        <source>Export log: </source>
        <translation>导出日志: </translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="478"/>
        <source>Deploy interrupted</source>
        <translation>部署已中断</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="479"/>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="570"/>
        <source>The deploy was interrupted because the app restarted or the session expired.</source>
        <translation>部署因应用重启或会话过期而中断，请重新部署。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="646"/>
        <source>No deploy history yet</source>
        <translation>暂无部署历史</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="679"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="714"/>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="724"/>
        <source>Deploy progress</source>
        <translation>部署进度</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_modal.cpp" line="716"/>
        <source>Back</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>DeployPlatform</name>
    <message>
        <location filename="../src/models/publish/deploy_platform.cpp" line="32"/>
        <source>EdgeOne (China)</source>
        <translation>EdgeOne（中国版）</translation>
    </message>
    <message>
        <location filename="../src/models/publish/deploy_platform.cpp" line="34"/>
        <source>EdgeOne (Global)</source>
        <translation>EdgeOne（海外版）</translation>
    </message>
</context>
<context>
    <name>DeployProgressView</name>
    <message>
        <location filename="../src/models/publish/deploy_progress_view.cpp" line="18"/>
        <source>Deploy progress</source>
        <translation>部署进度</translation>
    </message>
</context>
<context>
    <name>DeploySession</name>
    <message>
        <location filename="../src/models/publish/deploy_session.cpp" line="134"/>
        <source>The deploy ended without a result</source>
        <translation>部署未返回结果即已结束</translation>
    </message>
</context>
<context>
    <name>DeploySettingsScreen</name>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="147"/>
        <source>Token</source>
        <translation>Token</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="148"/>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="148"/>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="149"/>
        <source>Validating…</source>
        <translation>验证中…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="149"/>
        <source>Validate</source>
        <translation>验证</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="150"/>
        <source>Saving…</source>
        <translation>保存中…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="150"/>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="165"/>
        <source>Please fill in required fields</source>
        <translation>请填写必填字段</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="180"/>
        <source>Validated · %1 sites</source>
        <translation>验证成功 · %1 个站点</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="199"/>
        <source>Saved</source>
        <translation>已保存</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="296"/>
        <source>Unsaved changes</source>
        <translation>有未保存的更改</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="297"/>
        <source>Deploy credentials were changed but not saved. Leave without saving?</source>
        <translation>部署凭证已修改但尚未保存，确定要离开吗？</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="301"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="303"/>
        <source>Leave without saving</source>
        <translation>不保存离开</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/deploy_settings_screen.cpp" line="312"/>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
</context>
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
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="598"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="602"/>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="604"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="622"/>
        <source>No content to copy</source>
        <translation>无可复制内容</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="624"/>
        <source>Selected text copied</source>
        <translation>已复制选中文本</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="626"/>
        <source>Full text copied</source>
        <translation>已复制全文</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="636"/>
        <source>Toggle word wrap</source>
        <translation>自动换行</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="637"/>
        <source>Scroll to bottom</source>
        <translation>跳到底部</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="639"/>
        <source>Reload from disk</source>
        <translation>从磁盘刷新</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="641"/>
        <source>Download log file</source>
        <translation>下载日志文件</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="685"/>
        <source>Log file not found on disk.</source>
        <translation>磁盘上找不到日志文件。</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="688"/>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="694"/>
        <source>Save cancelled</source>
        <translation>已取消保存</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="701"/>
        <source> saved successfully</source>
        <translation> 保存成功</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="704"/>
        <source>Save failed: </source>
        <translation>保存失败: </translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_log_viewer.cpp" line="760"/>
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
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="262"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="264"/>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="265"/>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="537"/>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="267"/>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="268"/>
        <source>Open in system browser</source>
        <translation>在系统浏览器中打开</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="493"/>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="532"/>
        <source>Home</source>
        <translation>首页</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="534"/>
        <source>Reload</source>
        <translation>刷新</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="555"/>
        <source>Restart preview</source>
        <translation>重启预览</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="556"/>
        <source>Reset &amp; restart</source>
        <translation>重置并重启</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="557"/>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="558"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="559"/>
        <source>Deploy…</source>
        <translation>部署…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_preview_web_chrome.cpp" line="560"/>
        <source>Logs</source>
        <translation>日志</translation>
    </message>
</context>
<context>
    <name>PublishSiteDelivery</name>
    <message>
        <location filename="../src/widgets/publish/publish_site_delivery.cpp" line="34"/>
        <source>Deploy in progress — tap to view</source>
        <translation>部署进行中，点击查看</translation>
    </message>
</context>
<context>
    <name>PublishSiteExportDialog</name>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="112"/>
        <source>Export log</source>
        <translation>导出日志</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="171"/>
        <source>The export ended without a result</source>
        <translation>导出未返回结果即已结束</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="190"/>
        <source>Cancel export?</source>
        <translation>取消导出？</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="191"/>
        <source>Export is still in progress. Cancel anyway?</source>
        <translation>导出尚未完成，确定要取消吗？</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="194"/>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="295"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="195"/>
        <source>Cancel export</source>
        <translation>确定取消</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="239"/>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="246"/>
        <source> saved successfully</source>
        <translation> 保存成功</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="248"/>
        <source>Save cancelled</source>
        <translation>已取消保存</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="253"/>
        <source>Save failed: </source>
        <translation>保存失败: </translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="274"/>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="286"/>
        <source>Export failed</source>
        <translation>导出失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="275"/>
        <source>Export completed</source>
        <translation>导出完成</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="276"/>
        <source>Exporting…</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="280"/>
        <source>Downloaded %1 · Pending %2 · Discovered %3</source>
        <translation>已下载 %1 · 待处理 %2 · 已发现 %3</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="288"/>
        <source>%1 page(s) failed</source>
        <translation>%1 页失败</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="293"/>
        <source>View log</source>
        <translation>查看日志</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="297"/>
        <source>Saving…</source>
        <translation>保存中…</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="297"/>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <location filename="../src/widgets/publish/publish_site_export_dialog.cpp" line="300"/>
        <source>Close</source>
        <translation>关闭</translation>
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
