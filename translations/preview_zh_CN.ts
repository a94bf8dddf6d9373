<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>NotePreviewLiveUpdate</name>
    <message>
        <source>The preview could not be shown. Keep editing, or close and reopen the preview.</source>
        <translation>预览无法显示。请继续编辑，或关闭后重新打开预览。</translation>
    </message>
</context>
<context>
    <name>NotePreviewMoreActions</name>
    <message>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <source>PDF &amp; Print</source>
        <translation>PDF &amp; 打印</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>Create share</source>
        <translation>创建分享</translation>
    </message>
    <message>
        <source>View share</source>
        <translation>查看分享</translation>
    </message>
    <message>
        <source>Copy share link</source>
        <translation>复制分享链接</translation>
    </message>
    <message>
        <source>Update share</source>
        <translation>更新分享</translation>
    </message>
    <message>
        <source>Delete share</source>
        <translation>删除分享</translation>
    </message>
    <message>
        <source>Generating screenshot...</source>
        <translation>正在生成截图...</translation>
    </message>
    <message>
        <source>Choose export destination</source>
        <translation>选择导出保存位置</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Update the shared page?</source>
        <translation>更新分享页面？</translation>
    </message>
    <message>
        <source>The public page will show the note as it is now. Anyone with the link can read it.</source>
        <translation>公开页面将显示笔记的当前内容，任何拥有链接的人都可以阅读。</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Share this note publicly?</source>
        <translation>公开分享这条笔记？</translation>
    </message>
    <message>
        <source>The note and its images are published as a web page on the sharing service. Anyone with the link can read it.</source>
        <translation>笔记及其图片将作为网页发布到分享服务，任何拥有链接的人都可以阅读。</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>分享</translation>
    </message>
    <message>
        <source>Sharing to Tivara...</source>
        <translation>正在分享到 Tivara...</translation>
    </message>
    <message>
        <source>Delete Tivara share?</source>
        <translation>删除 Tivara 分享？</translation>
    </message>
    <message>
        <source>The note will no longer be shared on </source>
        <translation>这条笔记将不再分享在 </translation>
    </message>
    <message>
        <source>the sharing service</source>
        <translation>分享服务</translation>
    </message>
    <message>
        <source>.</source>
        <translation>。</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Share deleted</source>
        <translation>已删除分享</translation>
    </message>
    <message>
        <source>URL copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <source>This note is too long for a screenshot: its page is %1 pixels high and a screenshot can be at most %2. Export it as a PDF instead.</source>
        <translation>这篇笔记太长，无法截图：页面高 %1 像素，截图最多 %2 像素。请改为导出 PDF。</translation>
    </message>
    <message>
        <source>Sharing is not available in this build</source>
        <translation>此版本不提供分享功能</translation>
    </message>
    <message>
        <source>The preview is not ready yet. Try again in a moment.</source>
        <translation>预览尚未就绪，请稍后再试。</translation>
    </message>
    <message>
        <source>The screenshot could not be made. Try again.</source>
        <translation>截图未能生成，请重试。</translation>
    </message>
    <message>
        <source>The note could not be shared. Check your internet connection and try again.</source>
        <translation>笔记未能分享，请检查网络连接后再试。</translation>
    </message>
    <message>
        <source>The share could not be deleted. Check your internet connection and try again.</source>
        <translation>分享未能删除，请检查网络连接后再试。</translation>
    </message>
</context>
<context>
    <name>NotePreviewOutline</name>
    <message>
        <source>No headings</source>
        <translation>暂无标题</translation>
    </message>
</context>
<context>
    <name>NotePreviewScreen</name>
    <message>
        <source>Preview</source>
        <translation>预览</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>大纲</translation>
    </message>
    <message>
        <source>Back to top</source>
        <translation>回到顶部</translation>
    </message>
</context>
<context>
    <name>PdfExportOptionsPage</name>
    <message>
        <source>Page size</source>
        <translation>页面尺寸</translation>
    </message>
    <message>
        <source>A4</source>
        <translation>A4</translation>
    </message>
    <message>
        <source>A5</source>
        <translation>A5</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>手机版</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>高度</translation>
    </message>
    <message>
        <source>Margins</source>
        <translation>页边距</translation>
    </message>
    <message>
        <source>Compact</source>
        <translation>紧凑</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>标准</translation>
    </message>
    <message>
        <source>Loose</source>
        <translation>宽松</translation>
    </message>
    <message>
        <source>Wide</source>
        <translation>宽边</translation>
    </message>
    <message>
        <source>Heading numbering</source>
        <translation>自动标题编号</translation>
    </message>
    <message>
        <source>Page footer</source>
        <translation>底部页码</translation>
    </message>
    <message>
        <source>Code line numbers</source>
        <translation>代码行号</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Enter custom page width and height</source>
        <translation>请填写自定义页面的宽度与高度</translation>
    </message>
    <message>
        <source>Page size is out of allowed range</source>
        <translation>页面尺寸超出允许范围</translation>
    </message>
    <message>
        <source>Page aspect ratio is not allowed</source>
        <translation>页面宽高比不合理</translation>
    </message>
    <message>
        <source>Content area is too narrow; reduce margins or enlarge the page</source>
        <translation>内容区过窄，请减小边距或增大页面</translation>
    </message>
    <message>
        <source>PDF export settings</source>
        <translation>PDF 导出设置</translation>
    </message>
</context>
<context>
    <name>PdfExportRouteScreen</name>
    <message>
        <source>Options</source>
        <translation>修改选项</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Generating PDF...</source>
        <translation>正在生成 PDF...</translation>
    </message>
    <message>
        <source>Generation failed</source>
        <translation>生成失败</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>PDF Preview</source>
        <translation>PDF 预览</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>导出 PDF</translation>
    </message>
    <message>
        <source>The PDF could not be made: the note is too large or too complex.</source>
        <translation>无法生成 PDF：笔记过大或过于复杂。</translation>
    </message>
</context>
<context>
    <name>PdfPreviewScreen</name>
    <message>
        <source>Use print preview</source>
        <translation>使用打印预览</translation>
    </message>
    <message>
        <source>PDF load failed: </source>
        <translation>PDF 加载失败: </translation>
    </message>
    <message>
        <source>PDF file does not exist: </source>
        <translation>PDF 文件不存在: </translation>
    </message>
    <message>
        <source>PDF file does not exist</source>
        <translation>PDF 文件不存在</translation>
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
        <source>The PDF could not be saved. Choose another folder and try again.</source>
        <translation>PDF 未能保存，请选择其他文件夹后再试。</translation>
    </message>
    <message>
        <source>The PDF could not be printed. Check the printer and try again.</source>
        <translation>PDF 未能打印，请检查打印机后再试。</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <translation>无法读取该文件。</translation>
    </message>
    <message>
        <source>The file is not complete yet. Try again when it has been written.</source>
        <translation>文件尚未完整，请等待写入完成后再试。</translation>
    </message>
    <message>
        <source>The file could not be found or opened.</source>
        <translation>找不到或无法打开该文件。</translation>
    </message>
    <message>
        <source>The file is not a valid PDF document.</source>
        <translation>该文件不是有效的 PDF 文档。</translation>
    </message>
    <message>
        <source>The document is protected by a password.</source>
        <translation>该文档受密码保护。</translation>
    </message>
    <message>
        <source>The document is protected in a way that is not supported.</source>
        <translation>该文档使用了不受支持的加密方式。</translation>
    </message>
</context>
<context>
    <name>PreviewWebEngine</name>
    <message>
        <source>Web pages cannot be shown</source>
        <translation>无法显示网页</translation>
    </message>
</context>
<context>
    <name>WebBrowserScreen</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>More Actions</source>
        <translation>更多操作</translation>
    </message>
    <message>
        <source>URL copied</source>
        <translation>链接已复制</translation>
    </message>
    <message>
        <source>Failed to open in system browser</source>
        <translation>无法在系统浏览器中打开</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Open in system browser</source>
        <translation>在系统浏览器中打开</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>复制链接</translation>
    </message>
</context>
</TS>
