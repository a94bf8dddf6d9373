#include "services/repositories/markdown_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "services/preview_page_html.h"

QCoro::Task<QString> MarkdownRepository::toHtml(QString markdown) {
    co_return co_await bridge::markdownToHtml(core(), markdown);
}

QCoro::Task<QString> MarkdownRepository::previewPage(QString markdown, AppBrightness brightness,
                                                     bool isScreenshot) {
    co_return co_await sitroxMarkdownToHtml(core(), std::move(markdown), brightness, isScreenshot);
}
