// The web-engine module's entry points: one instance of each interface the application reaches
// the module through (see WebEngineModule).
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_engine_module.h"
#include "widgets/common/web_view/web_view_pool.h"
#include "widgets/preview/note_preview_web_page.h"
#include "widgets/preview/preview_web_engine.h"
#include "widgets/preview/screenshot/web_view_screenshot.h"
#include "widgets/preview/web_browser_screen.h"
#include "widgets/publish/publish_preview_web_chrome.h"
#include "widgets/publish/publish_web_engine.h"

#include <QtGlobal>

namespace {

// Like the two entries below, it has no fields and only forwards to the concrete classes, which is
// why one static instance can serve repeated calls.
class KitEntry final : public KitWebEngine {
public:
    void prewarmPreviewPool(WebViewPool& pool, QWidget* window) override {
        SharedQuodoWebView::prewarmPool(pool, window);
    }
};

class PreviewEntry final : public PreviewWebEngine {
public:
    std::unique_ptr<NotePreviewPage> createNotePreviewPage(ProviderContainer& container,
                                                           QWidget* parent,
                                                           const QString& markdown,
                                                           bool attached) override {
        // The caller owns the page through the returned pointer, although a parent widget is
        // passed as well.
        return std::make_unique<NotePreviewWebPage>(container, parent, markdown, attached);
    }
    QWidget* createWebBrowserScreen(const QString& url) override {
        // Created without a parent, so the caller has to give it one or delete it.
        return new WebBrowserScreen(url);
    }
    QCoro::Task<QString> captureFullPage(QWidget* context, ProviderContainer& container,
                                         QString html, int width,
                                         std::optional<QString> fontFamily,
                                         ScreenshotLimits limits) override {
        // Not a coroutine itself: it hands on the task of captureInWebView(). The text and font
        // family are moved along, while the container stays a reference that has to outlive the
        // capture.
        return WebViewScreenshot::captureInWebView(context, container, std::move(html), width,
                                                   std::move(fontFamily), limits);
    }
};

class PublishEntry final : public PublishWebEngine {
public:
    PublishPreviewChrome* createPreviewChrome(QString url, PublishPreviewChromeActions actions,
                                              QWidget* deployIndicator, int tabReturnReloadNonce,
                                              int editorSaveReloadNonce,
                                              QWidget* parent) override {
        return new PublishPreviewWebChrome(std::move(url), std::move(actions), deployIndicator,
                                           tabReturnReloadNonce, editorSaveReloadNonce, parent);
    }
};

} // namespace

extern "C" {

// Whether the module uses the loading program's state: `hostAnchor` is the program's anchor.
Q_DECL_EXPORT bool tulm_web_engine_shares_host(const void* hostAnchor) {
    // Compares addresses, not contents. A module that carried its own copy of the state would have
    // its anchor elsewhere and answer false.
    return hostAnchor == WebEngineModule::stateAnchor();
}

// The unmangled name is what a lookup by symbol finds, so renaming the function breaks such a
// caller. The instance is built on the first call and lives until the program ends; the caller
// must not delete it.
Q_DECL_EXPORT void* tulm_kit_web_engine() {
    static KitEntry entry;
    // The void pointer drops the type, so the receiver must cast back to exactly KitWebEngine.
    // Converting to the interface first keeps the address right even if the base does not sit at
    // the start of the entry.
    return static_cast<KitWebEngine*>(&entry);
}

Q_DECL_EXPORT void* tulm_preview_web_engine() {
    static PreviewEntry entry;
    // To be cast back to PreviewWebEngine, the type it has here before it becomes void.
    return static_cast<PreviewWebEngine*>(&entry);
}

Q_DECL_EXPORT void* tulm_publish_web_engine() {
    static PublishEntry entry;
    // To be cast back to PublishWebEngine, for the same reason.
    return static_cast<PublishWebEngine*>(&entry);
}

} // extern "C"
