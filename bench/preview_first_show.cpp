// The first preview of a small note in a running application, started by
// bench/preview/preview_first_show.py, which runs it once per measurement (the web engine must
// not have started) and measures the process tree around it.
//
// Sets up like the application, shows a window with an editor-sized placeholder, prints "ready"
// and waits for a line on standard input. With --prewarm it first parks a preview view the way
// the application does after start-up when the last session showed the preview, and prints
// "ready" once that settled. Then it opens the attached preview (as the panel toggle does) and
// prints "shown <ms> view <ms> page <ms>": until the note's text is in the page, until the web
// view existed and until its page loaded. A second line closes the preview and opens it again: "again <ms>".
#include "bench_support.h"

#include "platform/web_engine_sandbox.h"
#include "providers/note_editor_notifier.h"
#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/common/web_view/web_view_pool.h"
#include "widgets/preview/note_preview_page.h"
#include "widgets/preview/note_preview_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Whether `script` answers true in the preview's page (false while it has none).
bool pageSays(NotePreviewScreen& screen, const QString& script) {
    WebViewController* controller = screen.page()->controller();
    if (!controller)
        return false;
    try {
        return await(evaluateJavaScriptAsync(controller, script)).toBool();
    } catch (const std::exception&) {
        return false;
    }
}

// The note's text is in the page (not only the page's frame).
bool showsNote(NotePreviewScreen& screen) {
    return pageSays(screen, QStringLiteral("(function(){var r=document.getElementById("
                                           "'preview-root');return !!(r&&r.textContent."
                                           "indexOf('Shopping')>=0);})()"));
}

// The preview's page itself loaded (before the note's text is put in).
bool pageReady(NotePreviewScreen& screen) {
    return pageSays(screen, QStringLiteral("document.readyState === 'complete' && "
                                           "typeof applyPreviewHtml === 'function'"));
}

std::string readLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    registerQuodoUrlScheme();
    applyWebEngineSandboxPolicy();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TulmNote"));
    QApplication::setApplicationName(QStringLiteral("TulmNote"));
    const bool prewarm = app.arguments().contains(QStringLiteral("--prewarm"));

    QTemporaryDir documents;
    await(startBenchCore(documents.path()));
    ProviderContainer container;
    container.overrideWith(coreLibApiProvider, [](Ref&) {
        return std::shared_ptr<CoreLibApi>(&benchCore(), [](auto*) {});
    });
    NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
    options.saveDelayMs = 24 * 3600 * 1000;
    container.overrideWith(noteEditorProvider, [options](Ref& ref) {
        return std::make_unique<NoteEditorNotifier>(ref, options);
    });
    const QString note = QStringLiteral(
        "# Shopping\n\nThings to buy this week:\n\n- milk\n- bread\n- *fresh* fruit\n\n"
        "Remember the [market](https://example.com) closes at six.\n");
    container.read(noteEditorProvider).updateContent(note);

    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("editor")), 1);
    window.setCentralWidget(central);
    window.resize(1400, 900);
    window.show();
    spinUntil([] { return false; }, 500);
    if (prewarm) {
        SharedQuodoWebView::prewarmPool(container.read(webViewPoolProvider), &window);
        // Ready once the parked page runs the preview's scripts.
        auto warm = std::make_shared<bool>(false);
        spinUntil([warm, &container] {
            QWebEngineView* view = container.read(webViewPoolProvider).parkedView();
            if (view && !*warm)
                view->page()->runJavaScript(QStringLiteral("typeof applyPreviewHtml === 'function'"), 0,
                                            [warm](const QVariant& v) { *warm = v.toBool(); });
            return *warm;
        });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    readLine();

    NotePreviewArgs args;
    args.title = QStringLiteral("Shopping");
    args.content = note;
    args.renderMode = PreviewRenderMode::webview;
    args.attachedToEditor = true;
    QElapsedTimer clock;
    clock.start();
    auto screen = std::make_unique<NotePreviewScreen>(container, args);
    layout->addWidget(screen.get(), 1);
    qint64 viewAt = -1;
    qint64 pageAt = -1;
    const bool shown = spinUntil([&] {
        if (viewAt < 0 && screen->page()->controller())
            viewAt = clock.elapsed();
        if (viewAt >= 0 && pageAt < 0 && pageReady(*screen))
            pageAt = clock.elapsed();
        return pageAt >= 0 && showsNote(*screen);
    });
    std::printf("%s %lld view %lld page %lld\n", shown ? "shown" : "failed",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(viewAt),
                static_cast<long long>(pageAt));
    std::fflush(stdout);
    readLine();

    screen.reset();
    QCoreApplication::processEvents();
    clock.restart();
    screen = std::make_unique<NotePreviewScreen>(container, args);
    layout->addWidget(screen.get(), 1);
    const bool again = spinUntil([&] { return showsNote(*screen); });
    std::printf("%s %lld\n", again ? "again" : "failed", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    readLine();
    screen.reset();
    return 0;
}
