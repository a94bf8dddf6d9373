#include "widgets/preview/preview_web_engine.h"

#include "platform/state_container.h"
#include "services/repositories/markdown_repository.h"
#include "widgets/common/route_placeholder_page.h"
#include "widgets/common/web_view/web_engine_module.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/preview/note_preview_page.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>


namespace {

// Calls `shown` the first time it is shown.
class FirstShowHost final : public QWidget {
public:
    FirstShowHost(QWidget* parent, std::function<void()> shown)
        : QWidget(parent), m_shown(std::move(shown)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The function is emptied before it is called, so later show events, even one sent while
        // it runs, find nothing to call.
        if (auto shown = std::exchange(m_shown, {}))
            shown();
    }

private:
    std::function<void()> m_shown;
};

// The preview's web page, made by the web-engine module when the preview is first shown: a
// screen that never shows (the closed panel's) loads neither the module nor the web engine.
class DeferredNotePreviewPage final : public NotePreviewPage {
public:
    // The host belongs to `parent`, and its callback holds a bare `this`, so this object has to be
    // alive when the host is first shown.
    DeferredNotePreviewPage(ProviderContainer& container, QWidget* parent, QString markdown,
                            bool attached)
        : m_container(&container), m_markdown(std::move(markdown)), m_attached(attached),
          m_host(new FirstShowHost(parent, [this] { create(); })) {}

    QWidget* view() override { return m_host; }
    // Null until the first show; onControllerCreated tells when the real page has one.
    WebViewController* controller() const override {
        return m_page ? m_page->controller() : nullptr;
    }
    void reload(const QString& markdown) override {
        // Before the page exists it is made with the latest text, and loads it by itself.
        if (m_page)
            m_page->reload(markdown);
        else
            m_markdown = markdown;
    }
    QCoro::Task<QVariant> runAsync(QString body, QVariantMap args) override {
        if (m_page)
            co_return co_await m_page->runAsync(std::move(body), std::move(args));
        // Before the first show there is no controller to pass, so what a null one leads to is
        // decided by runPreviewWebViewJsAsync.
        co_return co_await runPreviewWebViewJsAsync(nullptr, std::move(body), std::move(args));
    }

private:
    void create() {
        // With the container gone no page is made and the host stays empty; controller() then
        // keeps giving null.
        if (!m_container)
            return;
        if (PreviewWebEngine* engine = PreviewWebEngine::get())
            m_page = engine->createNotePreviewPage(*m_container, m_host, m_markdown, m_attached);
        // Covers both a module that could not be loaded and an engine that returned no page, so
        // m_page is set for the rest of this method.
        if (!m_page)
            m_page = std::make_unique<BlankNotePreviewPage>(m_host);
        // This and the forwarders below look up the outer callback when the event arrives, not
        // now. An owner may therefore set or replace its callbacks before or after the page is
        // made.
        m_page->onControllerCreated = [this](WebViewController* controller) {
            if (onControllerCreated)
                onControllerCreated(controller);
        };
        m_page->onLoadComplete = [this] {
            if (onLoadComplete)
                onLoadComplete();
        };
        m_page->onLoadingChanged = [this](bool loading) {
            if (onLoadingChanged)
                onLoadingChanged(loading);
        };
        m_page->onScrollThreshold = [this](bool beyond) {
            if (onScrollThreshold)
                onScrollThreshold(beyond);
        };
        m_page->onError = [this](const QString& message) {
            if (onError)
                onError(message);
        };
        m_host->layout()->addWidget(m_page->view());
        // The host is already being shown at this point, so the new child is shown explicitly.
        m_page->view()->show();
    }

    QPointer<ProviderContainer> m_container;
    // The text to make the page with; no longer updated once m_page exists, as reload() then goes
    // straight to the page.
    QString m_markdown;
    bool m_attached;
    FirstShowHost* m_host;
    std::unique_ptr<NotePreviewPage> m_page;
};

} // namespace

PreviewWebEngine* PreviewWebEngine::get() {
    return WebEngineModule::entryAs<PreviewWebEngine>(kEntry);
}

std::unique_ptr<NotePreviewPage> createNotePreviewWebPage(ProviderContainer& container,
                                                          QWidget* parent,
                                                          const QString& markdown,
                                                          bool attached) {
    // Built before the core library is ready (only tests of the shell do).
    if (!container.read(markdownRepositoryProvider).isReady())
        return std::make_unique<BlankNotePreviewPage>(parent);
    return std::make_unique<DeferredNotePreviewPage>(container, parent, markdown, attached);
}

QWidget* createWebBrowserScreen(const QString& url) {
    if (PreviewWebEngine* engine = PreviewWebEngine::get())
        return engine->createWebBrowserScreen(url);
    // Made without a parent, so whoever receives this fallback has to place it or delete it.
    return new RoutePlaceholderPage(
        {"PreviewWebEngine", QT_TRANSLATE_NOOP("PreviewWebEngine", "Web pages cannot be shown")});
}
