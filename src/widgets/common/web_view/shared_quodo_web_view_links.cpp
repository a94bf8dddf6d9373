// The parts of the preview's web view that need no web engine: the link rules and the
// start-up's choice to prewarm, which loads the web-engine module only when it prewarms.
#include "widgets/common/web_view/shared_quodo_web_view.h"

#include "platform/logger.h"
#include "platform/router.h"
#include "platform/router_view.h"
#include "providers/routes.h"
#include "widgets/common/web_view/web_engine_module.h"
#include "widgets/common/web_view/web_view_pool.h"

#include <QDesktopServices>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <utility>

void SharedQuodoWebView::rememberPreviewShown(WebViewPool& pool) {
    if (std::exchange(pool.previewShown, true))
        return;
    QSettings().setValue(QLatin1String(kPreviewShownKey), true);
}

bool SharedQuodoWebView::takePreviewShownMark() {
    QSettings settings;
    const bool shown = settings.value(QLatin1String(kPreviewShownKey), false).toBool();
    // Only a session that shows the preview again keeps the engine starting early.
    if (shown)
        settings.setValue(QLatin1String(kPreviewShownKey), false);
    return shown;
}

void SharedQuodoWebView::prewarmPoolIfPreviewWasShown(WebViewPool& pool, QWidget* window,
                                                      bool shownLastSession) {
    if (!shownLastSession)
        return;
    QPointer<QWidget> target(window);
    // The pool is the container's, which outlives the window.
    QTimer::singleShot(kPrewarmDelayMs, window, [target, &pool] {
        // A preview that came first has its view already (a closed panel's screen has none).
        if (!target || pool.controller)
            return;
        if (KitWebEngine* engine = KitWebEngine::get())
            engine->prewarmPreviewPool(pool, target);
    });
}

PreviewNavigation SharedQuodoWebView::decideNavigation(const QUrl& url, bool isMainFrame,
                                                       bool hostLoad) {
    const QString scheme = url.scheme().toLower();
    // Stored files are only ever loaded into a page (an image, a font), never opened as one: an
    // svg opened as a page would run its scripts with the preview's rights.
    if (scheme == QLatin1String("quodo")) {
        const QString host = url.host().toLower();
        if (host == QLatin1String("assets") || host == QLatin1String("user-fonts") ||
            host == QLatin1String("web-font-faces"))
            return PreviewNavigation::Refuse;
    }
    if (hostLoad && (url.isEmpty() || scheme == QLatin1String("data") ||
                     scheme == QLatin1String("quodo") || scheme == QLatin1String("about")))
        return PreviewNavigation::Allow;
    if (scheme == QLatin1String("quodo"))
        return PreviewNavigation::Allow;
    if (scheme == QLatin1String("about") && url.path() == QLatin1String("blank"))
        return PreviewNavigation::Allow;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto")) {
        // A frame inside the page may not send the user anywhere.
        return isMainFrame && url.isValid() ? PreviewNavigation::OpenOutside
                                            : PreviewNavigation::Refuse;
    }
    return PreviewNavigation::Refuse;
}

bool SharedQuodoWebView::openWithSystem(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return false;
    if (QDesktopServices::openUrl(url))
        return true;
    appLog().error(QStringLiteral("SharedQuodoWebView: cannot open the link ") + url.toString());
    return false;
}

namespace {

// The router view of the window `context` is in: an ancestor, or (for overlays outside it) one
// elsewhere in the window.
RouterView* routerViewFor(QWidget* context) {
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* view = dynamic_cast<RouterView*>(w))
            return view;
    }
    if (QWidget* window = context ? context->window() : nullptr) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (auto* view = dynamic_cast<RouterView*>(w))
                return view;
        }
    }
    return nullptr;
}

} // namespace

void SharedQuodoWebView::openLinkFrom(QWidget* context, const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (RouterView* view = routerViewFor(context)) {
            view->router().push(Routes::webBrowser(url.toString()));
            return;
        }
    }
    openWithSystem(url);
}
