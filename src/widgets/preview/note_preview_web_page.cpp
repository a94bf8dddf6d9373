#include "widgets/preview/note_preview_web_page.h"

#include "analytics/analytics_service.h"
#include "services/repositories/markdown_repository.h"
#include "providers/font_notifier.h"
#include "widgets/common/web_view/preview_web_view_content.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/common/web_view/web_view_pool.h"

#include <QPointer>

#include <exception>

std::unique_ptr<NotePreviewPage> NotePreviewWebPage::create(ProviderContainer& container,
                                                            QWidget* parent,
                                                            const QString& markdown,
                                                            bool attached) {
    // Built before the core library is ready (only tests of the shell do).
    if (!container.read(markdownRepositoryProvider).isReady())
        return std::make_unique<BlankNotePreviewPage>(parent);
    return std::make_unique<NotePreviewWebPage>(container, parent, markdown, attached);
}

NotePreviewWebPage::NotePreviewWebPage(ProviderContainer& container, QWidget* parent,
                                       const QString& markdown, bool attached) {
    // Successive previews share one web view and its renderer process.
    WebViewPool& pool = container.read(webViewPoolProvider);
    PreviewWebViewContent::Callbacks callbacks;
    callbacks.onWebViewCreated = [this, &pool](WebViewController* controller) {
        pool.controller = controller;
        if (onControllerCreated)
            onControllerCreated(controller);
    };
    callbacks.onLoadComplete = [this](WebViewController*) {
        if (onLoadComplete)
            onLoadComplete();
    };
    callbacks.setLoading = [this](bool loading) {
        if (onLoadingChanged)
            onLoadingChanged(loading);
    };
    callbacks.onScrollThreshold = [this](bool beyond) {
        if (onScrollThreshold)
            onScrollThreshold(beyond);
    };
    QPointer<ProviderContainer> guard(&container);
    callbacks.currentFont = [guard]() -> std::optional<QString> {
        if (!guard)
            return std::nullopt;
        return guard->read(fontProvider).state();
    };
    callbacks.showError = [this](const QString& message) {
        if (onError)
            onError(message);
    };
    m_content = new PreviewWebViewContent(
        PreviewWebViewContent::corePageSource(container.read(markdownRepositoryProvider)), markdown,
        attached, true, std::move(callbacks), parent);
    m_content->setAnalytics(&container.read(analyticsServiceProvider));
    m_content->webView()->setPool(pool, pool.getWebViewKey());
    ++pool.useCount;
    SharedQuodoWebView::rememberPreviewShown(pool);
}

QWidget* NotePreviewWebPage::view() {
    return m_content;
}

WebViewController* NotePreviewWebPage::controller() const {
    return m_content ? m_content->controller() : nullptr;
}

void NotePreviewWebPage::reload(const QString& markdown) {
    if (m_content)
        m_content->reload(markdown);
}

QCoro::Task<QVariant> NotePreviewWebPage::runAsync(QString body, QVariantMap args) {
    co_return co_await runPreviewWebViewJsAsync(controller(), std::move(body), std::move(args));
}

BlankNotePreviewPage::BlankNotePreviewPage(QWidget* parent) : m_view(new QWidget(parent)) {}
