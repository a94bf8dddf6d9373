// The first preview of a small note in a running application, started by
// bench/preview/preview_first_show.py, which runs it once per measurement (the web engine must
// not have started) and measures the process tree around it.
//
// Sets up like the application (the web-engine module is loaded when the first web view is made
// or the preview is prewarmed), shows a window with an editor-sized placeholder, prints "ready"
// and waits for a line on standard input. With --prewarm it first parks a preview view the way
// the application does after start-up when the last session showed the preview, and prints
// "ready" once that settled. Then it opens the attached preview (as the panel toggle does) and
// prints "shown <ms> view <ms> page <ms>": until the note's text is in the page, until the web
// view existed and until its page loaded. A second line closes the preview and opens it again:
// "again <ms> stale <ms>": until the reopened preview shows the note from a new page or from its
// own update of the page it kept, and until the closed preview's page, as it was left, first
// answered a script (-1 when it never did; that answer used to be taken for the reopened note).
// With --large the note is about 1 MiB (the same start, then many sections).
#include "bench_support.h"

#include "platform/web_engine_sandbox.h"
#include "providers/note_editor_notifier.h"
#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/web_engine_module.h"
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

// Set on the page of a preview about to close, and on the blocks its last update applied: a
// reopened preview's view is the same pooled view, and shows that page until a new page replaced
// it, or keeps it and applies its own update to it.
const QString kClosedPageMark = QStringLiteral(
    "window.__benchClosedPage = true; if (window.__quodoAppliedBlocks) "
    "{ window.__quodoAppliedBlocks.benchClosed = true; } true");

// Whether the note's text is in the page and the page is no longer as the closed preview left
// it, in one answer (the view may change pages between two scripts); `stale` when it still is.
bool showsNoteInNewPage(NotePreviewScreen& screen, bool& stale) {
    WebViewController* controller = screen.page()->controller();
    if (!controller)
        return false;
    QString answer;
    try {
        answer = await(evaluateJavaScriptAsync(
                           controller, QStringLiteral("(function(){var a=window."
                                                      "__quodoAppliedBlocks;if(window."
                                                      "__benchClosedPage&&(!a||a.benchClosed))"
                                                      "return 'stale';var r=document."
                                                      "getElementById('preview-root');return r&&"
                                                      "r.textContent.indexOf('Shopping')>=0?'new':"
                                                      "'';})()")))
                     .toString();
    } catch (const std::exception&) {
        return false;
    }
    stale = answer == QLatin1String("stale");
    return answer == QLatin1String("new");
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
    prepareWebViewEnvironment();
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
    QString note = QStringLiteral(
        "# Shopping\n\nThings to buy this week:\n\n- milk\n- bread\n- *fresh* fruit\n\n"
        "Remember the [market](https://example.com) closes at six.\n");
    if (app.arguments().contains(QStringLiteral("--large"))) {
        for (int i = 1; note.size() < 1024 * 1024; ++i)
            note += QStringLiteral("\n## Section %1\n\nA paragraph with *emphasis*, **strong** "
                                   "words, `code` and a [link](https://example.com/%1).\n\n"
                                   "- item one\n- item two\n\n```cpp\nint f%1() { return %1; }\n"
                                   "```\n\n> A quote.\n")
                        .arg(i);
    }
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
        // As start-up does: through the web-engine module, which this loads.
        WebViewPool& pool = container.read(webViewPoolProvider);
        if (KitWebEngine* engine = KitWebEngine::get())
            engine->prewarmPreviewPool(pool, &window);
        // Ready once the parked page loaded the preview's shell: the view hides then.
        spinUntil([&pool] {
            QWidget* view = pool.parkedView();
            return view && !view->isVisible();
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

    pageSays(*screen, kClosedPageMark);
    screen.reset();
    QCoreApplication::processEvents();
    clock.restart();
    screen = std::make_unique<NotePreviewScreen>(container, args);
    layout->addWidget(screen.get(), 1);
    qint64 staleAt = -1;
    const bool again = spinUntil([&] {
        bool stale = false;
        const bool shown = showsNoteInNewPage(*screen, stale);
        if (stale && staleAt < 0)
            staleAt = clock.elapsed();
        return shown;
    });
    std::printf("%s %lld stale %lld\n", again ? "again" : "failed",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(staleAt));
    std::fflush(stdout);
    readLine();
    screen.reset();
    return 0;
}
