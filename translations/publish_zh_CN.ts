<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>DeployCredentialStore</name>
    <message>
        <source>The system credential store is not available</source>
        <translation>系统凭据存储不可用</translation>
    </message>
</context>
<context>
    <name>DeployErrorText</name>
    <message>
        <source>Could not reach %1. Check the internet connection, then try again.</source>
        <translation>无法连接 %1，请检查网络连接后重试。</translation>
    </message>
    <message>
        <source>%1 did not accept the token. Check the token in Settings, then try again.</source>
        <translation>%1 不接受该令牌，请在设置中检查令牌后重试。</translation>
    </message>
    <message>
        <source>%1 could not find the project. Choose the project again, then try again.</source>
        <translation>%1 找不到该项目，请重新选择项目后重试。</translation>
    </message>
    <message>
        <source>%1 is receiving too many requests. Wait a minute, then try again.</source>
        <translation>%1 收到的请求过多，请稍等一分钟后重试。</translation>
    </message>
    <message>
        <source>%1 is not available right now (error %2). Try again later.</source>
        <translation>%1 暂时不可用（错误 %2），请稍后重试。</translation>
    </message>
    <message>
        <source>%1 refused the request (error %2). The details are in the log.</source>
        <translation>%1 拒绝了请求（错误 %2），详细信息已写入日志。</translation>
    </message>
    <message>
        <source>%1 could not find the project, or the token cannot reach it. Choose the project again or check the token in Settings.</source>
        <translation>%1 找不到该项目，或该令牌无权访问它。请重新选择项目，或在设置中检查令牌。</translation>
    </message>
    <message>
        <source>No token is set for %1. Add one in Settings, then try again.</source>
        <translation>尚未为 %1 设置令牌，请在设置中添加后重试。</translation>
    </message>
    <message>
        <source>%1 could not publish the site. The details are in the log.</source>
        <translation>%1 未能发布站点，详细信息已写入日志。</translation>
    </message>
    <message>
        <source>%1 gave an answer this version cannot read. Try again later.</source>
        <translation>%1 返回了此版本无法识别的应答，请稍后重试。</translation>
    </message>
    <message>
        <source>The site could not be built. The export log tells why.</source>
        <translation>站点导出失败，原因见导出日志。</translation>
    </message>
    <message>
        <source>The deploy was stopped.</source>
        <translation>部署已停止。</translation>
    </message>
    <message>
        <source>The site is larger than 512 MB, more than a deploy can take.</source>
        <translation>站点大于 512 MB，超出了部署的上限。</translation>
    </message>
    <message>
        <source>The site has not been built yet. Tick &quot;Re-export site&quot;, then try again.</source>
        <translation>站点尚未导出，请勾选“重新导出站点”后重试。</translation>
    </message>
    <message>
        <source>The deploy failed. Try again; the details are in the log.</source>
        <translation>部署失败，请重试；详细信息已写入日志。</translation>
    </message>
</context>
<context>
    <name>DeployFormat</name>
    <message>
        <source>Duration: less than 1 second</source>
        <translation>耗时：不足 1 秒</translation>
    </message>
    <message>
        <source>Duration: %1 sec</source>
        <translation>耗时：%1 秒</translation>
    </message>
    <message>
        <source>Duration: %1 min %2 sec</source>
        <translation>耗时：%1 分 %2 秒</translation>
    </message>
    <message>
        <source>Duration: %1 min</source>
        <translation>耗时：%1 分钟</translation>
    </message>
    <message>
        <source>Duration: %1 hr %2 min</source>
        <translation>耗时：%1 小时 %2 分</translation>
    </message>
    <message>
        <source>Duration: %1 hr</source>
        <translation>耗时：%1 小时</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>刚刚</translation>
    </message>
    <message numerus="yes">
        <source>%n min ago</source>
        <translation>
            <numerusform>%n 分钟前</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hr ago</source>
        <translation>
            <numerusform>%n 小时前</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 / %2 (%3%)</source>
        <extracomment>%1 bytes sent, %2 bytes in all, %3 the percentage</extracomment>
        <translation>%1 / %2（%3%）</translation>
    </message>
</context>
<context>
    <name>DeployModal</name>
    <message>
        <source>Open link</source>
        <translation>打开链接</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>复制地址</translation>
    </message>
    <message>
        <source>Link copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <source>No remote sites found</source>
        <translation>未找到远程站点</translation>
    </message>
    <message>
        <source>A deploy is already in progress for this site.</source>
        <translation>该站点已有部署任务进行中。</translation>
    </message>
    <message>
        <source>Select a platform</source>
        <translation>请选择平台</translation>
    </message>
    <message>
        <source>Not configured</source>
        <translation>未配置</translation>
    </message>
    <message>
        <source>Select a project</source>
        <translation>请选择项目</translation>
    </message>
    <message>
        <source>Start deploy</source>
        <translation>开始部署</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>部署平台</translation>
    </message>
    <message>
        <source>Project name</source>
        <translation>项目名称</translation>
    </message>
    <message>
        <source>Configure platform credentials in Settings first.</source>
        <translation>请先在设置中配置平台凭证。</translation>
    </message>
    <message>
        <source>Open settings</source>
        <translation>前往设置</translation>
    </message>
    <message>
        <source>Re-export site</source>
        <translation>重新导出站点</translation>
    </message>
    <message>
        <source>Run a full site export before deploying</source>
        <translation>部署前重新导出全部页面</translation>
    </message>
    <message>
        <source>Site: %1 · Theme: %2</source>
        <translation>站点: %1 · 主题: %2</translation>
    </message>
    <message>
        <source>Deploy history</source>
        <translation>部署历史</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Prepare</source>
        <translation>准备</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Deploy</source>
        <translation>部署</translation>
    </message>
    <message>
        <source>Waiting for platform…</source>
        <translation>等待平台部署…</translation>
    </message>
    <message>
        <source>Preparing…</source>
        <translation>准备中…</translation>
    </message>
    <message>
        <source>Deploy succeeded</source>
        <translation>部署成功</translation>
    </message>
    <message>
        <source>Deploy failed</source>
        <translation>部署失败</translation>
    </message>
    <message>
        <source>Deploy interrupted</source>
        <translation>部署已中断</translation>
    </message>
    <message>
        <source>The deploy was interrupted because the app restarted or the session expired.</source>
        <translation>部署因应用重启或会话过期而中断，请重新部署。</translation>
    </message>
    <message>
        <source>No deploy history yet</source>
        <translation>暂无部署历史</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Deploy progress</source>
        <translation>部署进度</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Downloaded %1 · Pending %2 · Discovered %3</source>
        <translation>已下载 %1 · 待处理 %2 · 已发现 %3</translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) failed</source>
        <translation>
            <numerusform>%n 页失败</numerusform>
        </translation>
    </message>
    <message>
        <source>Artifact size: %1</source>
        <translation>产物大小: %1</translation>
    </message>
    <message>
        <source>View export log</source>
        <translation>查看导出日志</translation>
    </message>
    <message>
        <source>Export log</source>
        <translation>导出日志</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>加载中…</translation>
    </message>
    <message>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
    <message>
        <source>The deploy history could not be read. Close the dialog and open it again.</source>
        <translation>无法读取部署历史，请关闭对话框后重新打开。</translation>
    </message>
</context>
<context>
    <name>DeployPlatform</name>
    <message>
        <source>EdgeOne (China)</source>
        <translation>EdgeOne（中国版）</translation>
    </message>
    <message>
        <source>EdgeOne (Global)</source>
        <translation>EdgeOne（海外版）</translation>
    </message>
</context>
<context>
    <name>DeployProgressView</name>
    <message>
        <source>Deploy progress</source>
        <translation>部署进度</translation>
    </message>
</context>
<context>
    <name>DeploySession</name>
    <message>
        <source>The deploy ended without a result</source>
        <translation>部署未返回结果即已结束</translation>
    </message>
</context>
<context>
    <name>DeploySettingsScreen</name>
    <message>
        <source>Token</source>
        <translation>Token</translation>
    </message>
    <message>
        <source>Validate</source>
        <translation>验证</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Please fill in required fields</source>
        <translation>请填写必填字段</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>已保存</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>有未保存的更改</translation>
    </message>
    <message>
        <source>Deploy credentials were changed but not saved. Leave without saving?</source>
        <translation>部署凭证已修改但尚未保存，确定要离开吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Leave without saving</source>
        <translation>不保存离开</translation>
    </message>
    <message>
        <source>Deploy targets</source>
        <translation>部署位置</translation>
    </message>
    <message numerus="yes">
        <source>Validated · %n sites</source>
        <translation>
            <numerusform>验证通过 · %n 个项目</numerusform>
        </translation>
    </message>
    <message>
        <source>Hide token</source>
        <translation>隐藏令牌</translation>
    </message>
    <message>
        <source>Show token</source>
        <translation>显示令牌</translation>
    </message>
    <message>
        <source>The token could not be saved in the system&apos;s credential store.</source>
        <translation>无法将令牌保存到系统凭据存储中。</translation>
    </message>
</context>
<context>
    <name>DesktopListTabButton</name>
    <message>
        <source>Notes</source>
        <translation>笔记</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>发布</translation>
    </message>
</context>
<context>
    <name>PublishLogViewer</name>
    <message>
        <source>No active preview session. Start preview first.</source>
        <translation>当前没有运行中的预览会话，请先启动预览。</translation>
    </message>
    <message>
        <source>Filter by level</source>
        <translation>按级别过滤</translation>
    </message>
    <message>
        <source>Search…</source>
        <translation>搜索…</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Previous match</source>
        <translation>上一处</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>下一处</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>No content to copy</source>
        <translation>无可复制内容</translation>
    </message>
    <message>
        <source>Selected text copied</source>
        <translation>已复制选中文本</translation>
    </message>
    <message>
        <source>Full text copied</source>
        <translation>已复制全文</translation>
    </message>
    <message>
        <source>Toggle word wrap</source>
        <translation>自动换行</translation>
    </message>
    <message>
        <source>Scroll to bottom</source>
        <translation>跳到底部</translation>
    </message>
    <message>
        <source>Reload from disk</source>
        <translation>从磁盘刷新</translation>
    </message>
    <message>
        <source>Download log file</source>
        <translation>下载日志文件</translation>
    </message>
    <message>
        <source>Log file not found on disk.</source>
        <translation>磁盘上找不到日志文件。</translation>
    </message>
    <message>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <source>Save cancelled</source>
        <translation>已取消保存</translation>
    </message>
    <message>
        <source> saved successfully</source>
        <translation> 保存成功</translation>
    </message>
    <message>
        <source>Save failed: </source>
        <translation>保存失败: </translation>
    </message>
    <message>
        <source>Preview logs</source>
        <translation>预览日志</translation>
    </message>
</context>
<context>
    <name>PublishPreviewExperience</name>
    <message>
        <source>Preview failed</source>
        <translation>预览失败</translation>
    </message>
    <message>
        <source>Reset &amp; restart</source>
        <translation>重置并重启</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Select a site to preview.</source>
        <translation>请选择站点预览</translation>
    </message>
    <message>
        <source>Starting preview…</source>
        <translation>正在启动预览…</translation>
    </message>
    <message>
        <source>Restarting preview…</source>
        <translation>正在重启预览…</translation>
    </message>
    <message>
        <source>Resetting site cache and restarting…</source>
        <translation>正在清空站点缓存并重启…</translation>
    </message>
</context>
<context>
    <name>PublishPreviewWebChrome</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <source>Open in system browser</source>
        <translation>在系统浏览器中打开</translation>
    </message>
    <message>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Restart preview</source>
        <translation>重启预览</translation>
    </message>
    <message>
        <source>Reset &amp; restart</source>
        <translation>重置并重启</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Deploy…</source>
        <translation>部署…</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>日志</translation>
    </message>
</context>
<context>
    <name>PublishSiteDelivery</name>
    <message>
        <source>Deploy in progress — click to view</source>
        <translation>部署进行中，点击查看</translation>
    </message>
</context>
<context>
    <name>PublishSiteExportDialog</name>
    <message>
        <source>Export log</source>
        <translation>导出日志</translation>
    </message>
    <message>
        <source>The export ended without a result</source>
        <translation>导出未返回结果即已结束</translation>
    </message>
    <message>
        <source>Cancel export?</source>
        <translation>取消导出？</translation>
    </message>
    <message>
        <source>Export is still in progress. Cancel anyway?</source>
        <translation>导出尚未完成，确定要取消吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancel export</source>
        <translation>确定取消</translation>
    </message>
    <message>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <source>Save cancelled</source>
        <translation>已取消保存</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>导出失败</translation>
    </message>
    <message>
        <source>Export completed</source>
        <translation>导出完成</translation>
    </message>
    <message>
        <source>Exporting…</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <source>View log</source>
        <translation>查看日志</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Downloaded %1 · Pending %2 · Discovered %3</source>
        <translation>已下载 %1 · 待处理 %2 · 已发现 %3</translation>
    </message>
    <message numerus="yes">
        <source>%n page(s) failed</source>
        <translation>
            <numerusform>%n 页失败</numerusform>
        </translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>已另存为 %1</translation>
    </message>
    <message>
        <source>The export could not run. The details are in the log.</source>
        <translation>导出无法运行，详细信息已写入日志。</translation>
    </message>
    <message>
        <source>The export could not be cancelled. The details are in the log.</source>
        <translation>无法取消导出，详细信息已写入日志。</translation>
    </message>
    <message>
        <source>The zip could not be saved. Choose another folder and try again.</source>
        <translation>无法保存压缩包，请选择其他文件夹后重试。</translation>
    </message>
</context>
<context>
    <name>PublishSiteForm</name>
    <message>
        <source>Config (YAML)</source>
        <translation>配置 (YAML)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Edit publish site</source>
        <translation>编辑发布站点</translation>
    </message>
    <message>
        <source>New publish site</source>
        <translation>新建发布站点</translation>
    </message>
    <message>
        <source>Site name</source>
        <translation>站点名称</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空间</translation>
    </message>
    <message>
        <source>Root tag (optional)</source>
        <translation>根标签（可选）</translation>
    </message>
    <message>
        <source>Maps hierarchical tags to folder paths. Example: ROOT/project/abc with root=ROOT becomes project/abc.</source>
        <translation>用于把层级标签映射到目录树。比如 ROOT/project/abc 在 root=ROOT 时会映射为 project/abc。</translation>
    </message>
    <message>
        <source>Example: ROOT (empty means no restriction)</source>
        <translation>例如 ROOT（留空则不限制）</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>owner/name@ver, local *.zip, or https://…/*.zip URL</source>
        <translation>支持 owner/name@ver、本地 *.zip 文件名、以 *.zip 结尾的下载 URL</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Invalid theme expression</source>
        <translation>主题表达式无效</translation>
    </message>
    <message>
        <source>URL must point to a recognizable .zip file</source>
        <translation>URL 须指向可识别的 .zip 文件</translation>
    </message>
    <message>
        <source>Local theme zip not found in cache/themes/ or user/upload_themes/</source>
        <translation>本地主题 zip 未找到（请上传或放入 cache/themes/ 或 user/upload_themes/）</translation>
    </message>
    <message>
        <source>Site name is required</source>
        <translation>请填写站点名称</translation>
    </message>
    <message>
        <source>Config contains unknown keys (they would be dropped): </source>
        <translation>未保存：配置含未知字段（保存时会被丢弃）：</translation>
    </message>
    <message>
        <source>Save failed: </source>
        <translation>保存失败: </translation>
    </message>
    <message>
        <source>Choose theme zip</source>
        <translation>选择主题 zip 文件</translation>
    </message>
    <message>
        <source>Publish site created</source>
        <translation>已创建发布站点</translation>
    </message>
    <message>
        <source>Publish site updated</source>
        <translation>已更新发布站点</translation>
    </message>
    <message>
        <source>Source is YAML, same structure as sitrox.yaml. Root keys: config, default_template, folders, inject_js, inject_css, redirects. Site name goes in the title field above.</source>
        <translation>源码为 YAML，结构与 sitrox.yaml 一致。根级字段：config、default_template、folders、inject_js、inject_css、redirects。站点名称填表单顶部。</translation>
    </message>
</context>
<context>
    <name>PublishSiteListView</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Publish sites</source>
        <translation>发布站点</translation>
    </message>
    <message>
        <source>New publish site</source>
        <translation>新建发布站点</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>收件箱</translation>
    </message>
    <message>
        <source>Delete &quot;%1&quot;? This cannot be undone.</source>
        <translation>确定删除「%1」？此操作不可撤销。</translation>
    </message>
    <message>
        <source>Delete publish site?</source>
        <translation>删除发布站点？</translation>
    </message>
    <message>
        <source>Publish site deleted</source>
        <translation>已删除发布站点</translation>
    </message>
    <message>
        <source>Deploy in progress — click to view</source>
        <translation>部署进行中，点击查看</translation>
    </message>
    <message>
        <source>No publish sites yet. Click + to create one.</source>
        <translation>暂无发布站点，点击 + 创建</translation>
    </message>
</context>
<context>
    <name>PublishThemePicker</name>
    <message>
        <source>Demo</source>
        <translation>演示</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Link copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <source>Failed to load themes</source>
        <translation>加载主题列表失败</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>No themes available</source>
        <translation>暂无可用主题</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Choose theme</source>
        <translation>选择模板</translation>
    </message>
    <message>
        <source>A quiet serif theme on warm paper, for essays and notes.</source>
        <translation>温暖纸色上的安静衬线主题，适合随笔与笔记。</translation>
    </message>
    <message>
        <source>A dark sans-serif theme with a narrow column, for journals and logs.</source>
        <translation>窄栏深色无衬线主题，适合日志与记录。</translation>
    </message>
    <message>
        <source>by %1 · version %2</source>
        <translation>作者 %1 · 版本 %2</translation>
    </message>
    <message>
        <source>The theme list could not be loaded. Check the internet connection, then retry.</source>
        <translation>无法加载主题列表，请检查网络连接后重试。</translation>
    </message>
</context>
<context>
    <name>PublishWebEngine</name>
    <message>
        <source>The site preview cannot be shown</source>
        <translation>无法显示站点预览</translation>
    </message>
</context>
<context>
    <name>ThemeTemplateRefusal</name>
    <message>
        <source>The theme cannot be used: its templates are larger than %1 in all.</source>
        <translation>无法使用该主题：模板总大小超过 %1。</translation>
    </message>
    <message>
        <source>The theme cannot be used: its template &quot;%1&quot; nests sections more than %2 levels deep.</source>
        <translation>无法使用该主题：模板“%1”的区块嵌套超过 %2 层。</translation>
    </message>
    <message>
        <source>The theme cannot be used: its template &quot;%1&quot; includes templates more than %2 levels deep, or includes itself.</source>
        <translation>无法使用该主题：模板“%1”引用其他模板的层级超过 %2 层，或引用了自身。</translation>
    </message>
    <message>
        <source>The theme cannot be used: its template &quot;%1&quot; is larger than %2.</source>
        <translation>无法使用该主题：模板“%1”超过 %2。</translation>
    </message>
    <message>
        <source>The theme cannot be used: its template &quot;%1&quot; cannot be read (%2).</source>
        <translation>无法使用该主题：模板“%1”无法读取（%2）。</translation>
    </message>
    <message>
        <source>The theme cannot be used: its template &quot;%1&quot; cannot be read.</source>
        <translation>无法使用该主题：模板“%1”无法读取。</translation>
    </message>
    <message>
        <source>The theme cannot be used: the name of its file &quot;%1&quot; is longer than the file system allows.</source>
        <translation>无法使用该主题：其中文件“%1”的名称超过了文件系统允许的长度。</translation>
    </message>
</context>
</TS>
