// The live preview in the application's web view: the update of a 100 KB note after the
// debounce (the core's render and the fragment swapped into the page), and the time from
// opening an attached preview until its first fragment shows.
#include "bench_support.h"

#include "bridge/markdown.h"
#include "platform/web_engine_sandbox.h"
#include "providers/note_editor_notifier.h"
#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/preview/note_preview_live_update.h"
#include "widgets/preview/note_preview_page.h"
#include "widgets/preview/note_preview_screen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>

namespace {

ProviderContainer* g_container = nullptr;

// About 100 KB of mixed Markdown: headings, paragraphs, lists, code and a formula.
QString hundredKilobyteNote() {
    QString text;
    for (int i = 0; text.size() < 100 * 1024; ++i) {
        text += QStringLiteral("## Section %1\n\nA paragraph with *emphasis*, `code` and a "
                               "[link](https://example.com/%1). The quick brown fox jumps over "
                               "the lazy dog.\n\n- item one\n- item two\n\n```cpp\nint f%1() "
                               "{ return %1; }\n```\n\n$$x_%1 = \\frac{a}{b}$$\n\n")
                    .arg(i);
    }
    return text;
}

// Runs the event loop for `ms`.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool previewShowsFragment(NotePreviewScreen& screen) {
    WebViewController* controller = screen.page()->controller();
    if (!controller)
        return false;
    try {
        const QVariant answer = await(evaluateJavaScriptAsync(
            controller, QStringLiteral("(function(){var r=document.getElementById('preview-root');"
                                       "return !!(r&&r.childElementCount>0);})()")));
        return answer.toBool();
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<NotePreviewScreen> openAttachedPreview(const QString& content) {
    NotePreviewArgs args;
    args.title = QStringLiteral("Bench");
    args.content = content;
    args.renderMode = PreviewRenderMode::webview;
    args.attachedToEditor = true;
    auto screen = std::make_unique<NotePreviewScreen>(*g_container, args);
    screen->resize(900, 800);
    screen->show();
    return screen;
}

void BM_LiveUpdate100KBAfterDebounce(benchmark::State& state) {
    const QString base = hundredKilobyteNote();
    auto& editor = g_container->read(noteEditorProvider);
    editor.updateContent(base);
    auto screen = openAttachedPreview(base);
    if (!spinUntil([&] { return previewShowsFragment(*screen); })) {
        state.SkipWithError("the preview never showed its first fragment");
        return;
    }
    // Typing happens on a page that has finished its first typesetting.
    settle(3000);
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = base + QStringLiteral("\nedit %1\n").arg(++edit);
        editor.updateContent(text);
        screen->liveUpdate().cancel();
        state.ResumeTiming();
        await(screen->liveUpdate().push(text));
    }
    state.counters["bytes"] = double(base.toUtf8().size());
}
BENCHMARK(BM_LiveUpdate100KBAfterDebounce)->Unit(benchmark::kMillisecond)->Iterations(30);

// Where the time of one update goes: the core's render of the 100 KB note, and an empty script
// round trip into a page that shows a small note or the 100 KB note (a big page keeps the
// renderer busy between scripts).
void BM_LiveUpdateParts(benchmark::State& state) {
    enum Part { coreRender, roundTripSmallPage, roundTripBigPage };
    const auto part = Part(state.range(0));
    const QString base =
        part == roundTripSmallPage ? QStringLiteral("# small") : hundredKilobyteNote();
    g_container->read(noteEditorProvider).updateContent(base);
    auto screen = openAttachedPreview(base);
    if (!spinUntil([&] { return previewShowsFragment(*screen); })) {
        state.SkipWithError("the preview never showed its first fragment");
        return;
    }
    settle(3000);
    for (auto _ : state) {
        if (part == coreRender)
            benchmark::DoNotOptimize(await(bridge::markdownToHtml(benchCore(), base)));
        else
            await(evaluateJavaScriptAsync(screen->page()->controller(), QStringLiteral("1")));
    }
}
BENCHMARK(BM_LiveUpdateParts)
    ->ArgName("part")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_FirstPreviewShownAfterOpeningThePanel(benchmark::State& state) {
    const QString text = hundredKilobyteNote().left(10 * 1024);
    g_container->read(noteEditorProvider).updateContent(text);
    for (auto _ : state) {
        auto screen = openAttachedPreview(text);
        if (!spinUntil([&] { return previewShowsFragment(*screen); })) {
            state.SkipWithError("the preview never showed its first fragment");
            return;
        }
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPreviewShownAfterOpeningThePanel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    prepareWebViewEnvironment();
    applyWebEngineSandboxPolicy();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir documents;
    await(startBenchCore(documents.path()));
    ProviderContainer container;
    container.overrideWith(coreLibApiProvider,
                           [](Ref&) { return std::shared_ptr<CoreLibApi>(&benchCore(), [](auto*) {}); });
    NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
    options.saveDelayMs = 24 * 3600 * 1000; // nothing is saved while measuring
    container.overrideWith(noteEditorProvider, [options](Ref& ref) {
        return std::make_unique<NoteEditorNotifier>(ref, options);
    });
    g_container = &container;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_container = nullptr;
    return 0;
}
