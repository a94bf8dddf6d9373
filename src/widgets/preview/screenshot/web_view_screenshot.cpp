/*
 * Turns a page of HTML into one JPEG by loading it in a web view hidden under the window's
 * content, grabbing it tile by tile and having the tiles stitched. captureInWebView sets up a
 * shared Capture, loads the page and injects a script, then waits on the capture's completer. The
 * page's onScreenshotReady call leads to handleJavaScriptCallback, which sizes the view to the
 * content and starts handleScreenshotReady for the tiles and the stitching. These run apart from
 * the waiting function, so the path, a failure or the overall deadline reaches it through the
 * completer, and the tile loop stops once that is completed.
 */
#include "widgets/preview/screenshot/web_view_screenshot.h"

#include "bridge/images.h"
#include "services/repositories/images_repository.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "widgets/common/web_view/preview_font_css.h"
#include "widgets/common/web_view/preview_web_view_content.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_async_script.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <cmath>
#include <memory>

namespace {

const QString kTag = QStringLiteral("WebViewScreenshot");

[[noreturn]] void failWith(const QString& message) {
    throw StateError(message);
}

// Runs a script and hands back its result (invalid when it failed).
QCoro::Task<QVariant> evaluate(QPointer<WebViewController> controller, QString script) {
    if (!controller)
        co_return QVariant();
    try {
        auto running = evaluateJavaScriptAsync(controller, script, std::chrono::seconds(10));
        co_return co_await std::move(running);
    } catch (const std::exception&) {
        // A thrown error becomes an invalid value, so the polling loops count it as a missed
        // reading and try again instead of ending the capture.
        co_return QVariant();
    }
}

// Fractions are cut off, not rounded: 812.9 gives 812. The text "812" also gives 812, while "abc"
// or an infinite number gives nothing.
std::optional<int> integerOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok && std::isfinite(number))
        return int(number);
    const int parsed = value.toString().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

// The hidden capture surface: laid over the window's top-left corner underneath its content,
// taking no input and no focus.
class CaptureHost final : public QWidget {
public:
    CaptureHost(QWidget* window, int width, SharedQuodoWebView::Callbacks callbacks)
        : QWidget(window) {
        setObjectName(QStringLiteral("WebViewScreenshotHost"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        SharedQuodoWebView::Options options;
        options.disableHorizontalScroll = true;
        options.disableVerticalScroll = true;
        view = new SharedQuodoWebView(std::move(callbacks), options, this);
        layout->addWidget(view);
        // Must be set before setCaptureHeight(), which takes the width from this field; with its
        // initial 0 the view would have no width.
        m_width = width;
        // A provisional height to load the page at; handleJavaScriptCallback replaces it once the
        // page has reported its size.
        setCaptureHeight(200);
        lower();
        show();
        // Underneath the content it may never get a paint of its own: render it once so the
        // view gets made.
        (void)grab(QRect(0, 0, 1, 1));
    }
    // The width stays the same through all height changes, so lines of text do not wrap
    // differently between measuring and grabbing. A height of 0 or less becomes 1.
    void setCaptureHeight(int height) { setFixedSize(m_width, std::max(1, height)); }
    int captureHeight() const { return height(); }
    // Can be null, which takeScreenshotBytes checks before it grabs.
    QWebEngineView* webView() const { return view->view(); }

    SharedQuodoWebView* view = nullptr;

private:
    int m_width = 0;
};

// State shared by the coroutines of one capture, which hold it by shared_ptr and so may outlast
// captureInWebView. The widget, controller and container are not owned: their QPointers turn null
// when the objects go, and have to be looked at again after a co_await.
struct Capture {
    Completer<QString> completer;
    QPointer<CaptureHost> host;
    QPointer<WebEngineViewController> controller;
    QPointer<ProviderContainer> container;
    ScreenshotLimits limits;
    // Set by the first onScreenshotReady call that brings an argument; later calls are then
    // ignored.
    bool started = false;
};

// Returns once two readings in a row are equal and within 2 px of the target. For a target of
// 1000, readings of 200, 999, 999 end the wait at the third, while 999 then 1000 needs one more
// 1000. Running out of time is logged and not an error: the capture goes on with the height it
// has.
QCoro::Task<void> waitForViewportHeight(QPointer<WebViewController> controller, int target,
                                        std::chrono::milliseconds limit) {
    co_await delay(16);
    QElapsedTimer clock;
    clock.start();
    std::optional<int> previous;
    while (clock.elapsed() < limit.count()) {
        const QVariant result =
            co_await evaluate(controller, QStringLiteral("Math.trunc(window.innerHeight)"));
        const std::optional<int> reading = integerOf(result);
        if (reading && std::abs(*reading - target) <= 2) {
            if (previous && *previous == *reading)
                co_return;
            previous = reading;
        } else {
            // A reading off the target, or none, breaks the run, so a match from before it cannot
            // count as the first of the two.
            previous.reset();
        }
        co_await delay(50);
    }
    appLog().debug(kTag + QStringLiteral(": the view did not reach %1 px in time").arg(target));
}

// Unlike the height, the position must match exactly, twice in a row. A `y` the page cannot scroll
// to therefore uses up the whole limit, after which the tile is taken wherever the page stands.
QCoro::Task<void> scrollToAndWait(QPointer<WebViewController> controller, int y,
                                  std::chrono::milliseconds limit) {
    co_await evaluate(controller, QStringLiteral("window.scrollTo(0, %1);").arg(y));
    co_await delay(100);
    QElapsedTimer clock;
    clock.start();
    std::optional<int> previous;
    while (clock.elapsed() < limit.count()) {
        const std::optional<int> reading =
            integerOf(co_await evaluate(controller, QStringLiteral("Math.trunc(window.scrollY)")));
        if (reading && *reading == y) {
            if (previous && *previous == y)
                co_return;
            previous = reading;
        } else {
            previous.reset();
        }
        co_await delay(50);
    }
    appLog().debug(kTag + QStringLiteral(": scrolling to %1 did not settle in time").arg(y));
}

// Two animation frames of the page: the frame that shows the last scroll or resize has been
// drawn and handed on. A page that draws no frames is given up on after a while.
QCoro::Task<void> pageFramesDrawn(QPointer<WebViewController> controller) {
    if (!controller)
        co_return;
    try {
        auto running = runPreviewWebViewJsAsync(
            controller.data(),
            QStringLiteral("await Promise.race([new Promise(r => requestAnimationFrame(() => "
                           "requestAnimationFrame(r))), new Promise(r => setTimeout(r, 500))]);"),
            {}, std::chrono::seconds(5));
        // Errors are dropped because this wait merely improves the timing: takeScreenshotBytes
        // still compares its grabs before settling on one.
        co_await std::move(running);
    } catch (const std::exception&) {
    }
}

// A grab can still hold the frame from before the scroll or resize (white while a resized view
// has not been drawn yet), so a tile is taken once two grabs a drawn page frame apart agree.
QCoro::Task<QByteArray> takeScreenshotBytes(QPointer<CaptureHost> host,
                                            QPointer<WebViewController> controller) {
    // Pauses before the grabs, six at most. The first has none and the rest grow longer, giving a
    // slow page more time while a still one is done after two grabs.
    static const int waits[] = {0, 80, 160, 240, 320, 400};
    QImage previous;
    for (const int wait : waits) {
        if (wait)
            co_await delay(wait);
        co_await pageFramesDrawn(controller);
        // The window may have closed during the waits. An image grabbed before that is still used;
        // without one the check below fails the capture.
        if (!host || !host->webView())
            break;
        const QImage image = host->webView()->grab().toImage();
        if (image.isNull())
            continue;
        // When no two grabs agree, as on a page with a running animation, the loop ends and the
        // last image is taken.
        if (!previous.isNull() && image == previous)
            break;
        previous = image;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the quality of 100 affects file size and speed, not the picture.
    if (previous.isNull() || !previous.save(&buffer, "PNG", 100) || bytes.isEmpty())
        failWith(QStringLiteral("WebViewScreenshot: the capture is empty"));
    co_return bytes;
}

QCoro::Task<double> devicePixelRatio(QPointer<WebViewController> controller) {
    const QVariant value = co_await evaluate(controller, QStringLiteral("window.devicePixelRatio"));
    bool ok = false;
    const double ratio = value.toDouble(&ok);
    // A failed script, zero, a negative or a non-finite number counts as 1.0, so the stitcher gets
    // a usable ratio.
    co_return ok && std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
}

// Empties the folder first, since the stitcher is given the folder and not a list of files: after
// a capture of five tiles, 4.png and 5.png would otherwise lie beside a new capture of three. The
// earlier output.jpg goes as well, so a returned path is good until the next capture starts.
QString prepareScreenshotsDir() {
    const QString folder = getAppDocumentsDirectory() + QStringLiteral("/cache/screenshots");
    QDir dir;
    dir.mkpath(folder);
    QDir screenshots(folder);
    for (const QString& name :
         screenshots.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files))
        screenshots.remove(name);
    return folder;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // QSaveFile puts the file in place at commit(), so a failed write leaves no half-written tile
    // under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        failWith(kTag + QStringLiteral(": cannot write ") + path + QStringLiteral(": ") +
                 file.errorString());
}

// Expects the view to have been sized to `viewport` already and `total` to be at least 1. Runs
// detached, so nothing could catch an exception from it: failures are handed to the completer
// instead.
QCoro::Task<void> handleScreenshotReady(std::shared_ptr<Capture> capture, int total, int viewport) {
    if (capture->completer.isCompleted())
        co_return;
    try {
        QPointer<WebViewController> controller(capture->controller.data());
        const QString folder = prepareScreenshotsDir();
        // A page of one tile goes through the stitcher too: every screenshot is one JPEG.
        const double ratio = co_await devicePixelRatio(controller);
        const QList<int> offsets = WebViewScreenshot::tileOffsets(total, viewport);
        for (int i = 0; i < offsets.size(); ++i) {
            // Checked before each tile, so a capture that has hit its deadline stops here instead
            // of scrolling through the rest of a long page.
            if (capture->completer.isCompleted())
                co_return;
            co_await scrollToAndWait(controller, offsets[i], capture->limits.scrollWait);
            const QByteArray bytes = co_await takeScreenshotBytes(capture->host, controller);
            // File names count from 1: the tile at offsets[0] becomes 1.png.
            writeFile(folder + QStringLiteral("/%1.png").arg(i + 1), bytes);
            appLog().debug(kTag + QStringLiteral(": tile %1 at %2").arg(i).arg(offsets[i]));
        }
        // The application may have begun to close while the tiles were taken, so the container is
        // looked at just before its use.
        if (!capture->container)
            failWith(QStringLiteral("the application is closing"));
        const QString output = folder + QStringLiteral("/output.jpg");
        QElapsedTimer clock;
        clock.start();
        // `total` and `viewport` are in page pixels while a grab holds device pixels, so the ratio
        // goes along: at a ratio of 2, a viewport of 800 is a tile of 1600 rows.
        auto stitching = capture->container->read(imagesRepositoryProvider)
                             .stitchWebScreenshots(folder, output, float(ratio), quint32(total),
                                                   quint32(viewport));
        co_await std::move(stitching);
        appLog().debug(kTag + QStringLiteral(": stitched %1 in %2 ms").arg(output).arg(clock.elapsed()));
        capture->completer.complete(output);
    } catch (const AppError& error) {
        appLog().error(kTag + QStringLiteral(": capture failed: ") + error.toString());
        capture->completer.fail(std::current_exception());
    } catch (const std::exception& error) {
        appLog().error(kTag + QStringLiteral(": capture failed: "), error);
        capture->completer.fail(std::current_exception());
    }
}

QCoro::Task<void> handleJavaScriptCallback(std::shared_ptr<Capture> capture, QVariantList args) {
    // A page may report more than once; a second report during the waits below would otherwise
    // resize the view in the middle of the capture.
    if (capture->completer.isCompleted() || capture->started)
        co_return;
    if (args.isEmpty()) {
        capture->completer.fail(std::make_exception_ptr(StateError(
            QStringLiteral("WebViewScreenshot: the JavaScript callback's argument is empty"))));
        co_return;
    }
    // Set before the first co_await, as another callback can arrive at any suspension.
    capture->started = true;
    try {
        PageSize reported;
        try {
            reported = PageSize::fromVariant(args.first());
        } catch (const AppError& error) {
            // Thrown anew with the context added; the outer catch passes it to the completer.
            failWith(QStringLiteral("WebViewScreenshot: parsing the size JSON failed: ") +
                     error.message());
        }
        appLog().debug(kTag + QStringLiteral(": reported ") + reported.toString());
        QPointer<WebViewController> controller(capture->controller.data());
        const int h = int(std::lround(reported.height));
        // The view is made as tall as the content, up to one tile: a reported 640.6 rounds to 641
        // and is used as it is if the tile limit allows it. An empty page still gets 1.
        int viewport = std::max(1, std::min(h, WebViewScreenshot::kMaxTileHeight));
        if (capture->host)
            capture->host->setCaptureHeight(viewport);
        co_await waitForViewportHeight(controller, viewport, capture->limits.resizeWait);
        int total = h;
        // Measured again because the resize can change the content's own height, for instance
        // where styles use the vh unit.
        const QVariant measured = co_await evaluate(controller, WebViewScreenshot::measureContentScript());
        try {
            if (measured.isValid() && !measured.isNull()) {
                total = int(std::lround(PageSize::fromVariant(measured).height));
                const int next = std::max(1, std::min(total, WebViewScreenshot::kMaxTileHeight));
                // The view is resized a second time just when the tile height differs. Content
                // that grows while staying above the tile limit changes `total` but not
                // `viewport`.
                if (next != viewport) {
                    viewport = next;
                    if (capture->host)
                        capture->host->setCaptureHeight(viewport);
                    co_await waitForViewportHeight(controller, viewport, capture->limits.resizeWait);
                }
            }
        } catch (const AppError&) {
            // A second measurement that cannot be read leaves the reported height in force, the
            // one the view was sized from.
            total = h;
        }
        appLog().debug(kTag + QStringLiteral(": totalContentHeight=%1, viewportHeight=%2")
                                  .arg(total)
                                  .arg(viewport));
        // Passing the shared_ptr keeps the Capture alive for the detached tile work. The content
        // height may have been measured as 0, hence the lower bound of 1.
        fireAndForget(handleScreenshotReady(capture, std::max(1, total), viewport),
                      kTag + QStringLiteral(" capture"));
    } catch (...) {
        capture->completer.fail(std::current_exception());
    }
}

} // namespace

QCoro::Task<QString> WebViewScreenshot::captureInWebView(QWidget* context,
                                                         ProviderContainer& container, QString html,
                                                         int width,
                                                         std::optional<QString> fontFamily,
                                                         ScreenshotLimits limits) {
    auto capture = std::make_shared<Capture>();
    capture->container = &container;
    capture->limits = limits;
    // The capture surface has to be a child of a window, so without a context there is nothing to
    // render in.
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        throw StateError(
            QStringLiteral("WebViewScreenshot: creating the WebView controller timed out"));

    // The callbacks live in the view and may outlast this call; with a weak pointer they then do
    // nothing instead of keeping the Capture alive.
    std::weak_ptr<Capture> weak = capture;
    SharedQuodoWebView::Callbacks callbacks;
    // This can run while CaptureHost's constructor is still at its grab(), before capture->host is
    // assigned, so it must not rely on the host.
    callbacks.onWebViewCreated = [weak](WebEngineViewController* controller) {
        const auto c = weak.lock();
        if (!c)
            return;
        c->controller = controller;
        controller->addJavaScriptHandler(QStringLiteral("onScreenshotReady"),
                                         [weak](const QVariantList& args) {
                                             // The locked pointer is handed to the coroutine,
                                             // which holds on to the Capture across its own waits.
                                             if (const auto c = weak.lock())
                                                 fireAndForget(handleJavaScriptCallback(c, args),
                                                               kTag + QStringLiteral(" ready"));
                                         });
    };
    // Only the page itself loads here: links are never followed and no window opens.
    callbacks.openOutside = [](const QUrl& url) {
        appLog().warning(kTag + QStringLiteral(": navigation refused ") + url.toString().left(200));
    };
    // The window owns the host. If the window is destroyed first, the QPointer turns null and
    // removeHost has nothing left to do.
    capture->host = new CaptureHost(window, std::max(1, width), std::move(callbacks));
    capture->host->view->loadPageHtml(html);

    // The whole capture has one deadline.
    QTimer deadline;
    deadline.setSingleShot(true);
    // Failing the completer does not cut short the controller and load waits below, which run to
    // their own end. If the deadline passes during one of them, the error comes up when the future
    // is awaited.
    QObject::connect(&deadline, &QTimer::timeout, [weak] {
        if (const auto c = weak.lock())
            c->completer.fail(std::make_exception_ptr(
                StateError(QStringLiteral("WebViewScreenshot timeout (60 seconds)"))));
    });
    deadline.start(limits.overall);

    // Hidden at once: a dialog's own event loop (the save dialog that follows) would hold
    // the deferred delete back.
    auto removeHost = [capture] {
        if (capture->host) {
            capture->host->hide();
            capture->host->deleteLater();
        }
    };
    try {
        QElapsedTimer clock;
        clock.start();
        // The controller arrives through onWebViewCreated, so this loop has to yield to the event
        // loop with delay() for it to come at all.
        while (!capture->controller && clock.elapsed() < limits.controllerWait.count())
            co_await delay(200);
        if (!capture->controller)
            failWith(
                QStringLiteral("WebViewScreenshot: creating the WebView controller timed out"));

        bool loaded = false;
        WebViewLoadCheck check;
        check.poll = true;
        // Captures a local by reference, which is sound because the load check is awaited right
        // here, before this frame can end. `loaded` stays false unless the check reports that
        // loading has ended.
        check.setLoading = [&loaded](bool loading) {
            if (!loading)
                loaded = true;
        };
        check.onLoaded = [fontFamily](WebViewController* controller) -> QCoro::Task<void> {
            // The font goes in before the measuring script is injected, as another font changes
            // line breaks and with them the page's height.
            applyPreviewFontCssToWebView(controller, fontFamily);
            co_return;
        };
        check.showError = [](const QString& message) {
            appLog().debug(QStringLiteral("WebViewScreenshot load error: ") + message);
        };
        co_await checkWebViewLoadComplete(QPointer<WebViewController>(capture->controller.data()),
                                          std::move(check));
        if (!loaded)
            failWith(QStringLiteral("WebViewScreenshot: the page load timed out or failed"));

        QFile script(QStringLiteral(":/assets/html-page-pieces/screenshot-ready.js"));
        if (!script.open(QIODevice::ReadOnly))
            failWith(QStringLiteral("WebViewScreenshot: injecting JS failed: ") +
                     script.errorString());
        // The trailing `true;` gives the script a valid result, so an invalid one can be taken as
        // a failure. The line break before it keeps it from being swallowed by a line comment at
        // the end of the file.
        const QVariant injected = co_await evaluate(
            QPointer<WebViewController>(capture->controller.data()),
            QString::fromUtf8(script.readAll()) + QStringLiteral("\ntrue;"));
        if (!injected.isValid())
            failWith(
                QStringLiteral("WebViewScreenshot: injecting JS failed: the script did not run"));

        // Resumes when the stitching has finished, or throws the error that a handler or the
        // deadline put into the completer.
        const QString path = co_await capture->completer.future();
        if (path.isEmpty())
            failWith(QStringLiteral("WebViewScreenshot: screenshot path is empty"));
        removeHost();
        co_return path;
    } catch (...) {
        // Also marks the capture as completed when the failure arose here, such as a failed load:
        // a late onScreenshotReady call then returns at once, and a running tile loop stops before
        // its next tile.
        capture->completer.fail(std::current_exception());
        removeHost();
        throw;
    }
}
