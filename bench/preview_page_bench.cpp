// The preview page: the full page of a 100 KB note (the core's render and the page pieces around
// it), the scheme serving a bundled script, and the memory of the web engine's processes with
// one preview open (reported as counters, MiB of resident memory).
#include "bench_support.h"

#include "platform/web_engine_sandbox.h"
#include "services/preview_page_html.h"
#include "services/quodo_scheme_hosts.h"
#include "services/quodo_web_view_environment.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_async_script.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The text is plain ASCII, so a UTF-16 unit counts as one byte of UTF-8. Whole sections are added
// until the size reaches 102,400, so the note ends slightly above 100 KB and never in mid-section.
// Every %1 in a section takes the same number.
QString hundredKilobyteNote() {
    QString text;
    for (int i = 0; text.size() < 100 * 1024; ++i) {
        text += QStringLiteral("## Section %1\n\nA paragraph with *emphasis*, `code` and a "
                               "[link](https://example.com/%1).\n\n- item one\n- item two\n\n"
                               "```cpp\nint f%1() { return %1; }\n```\n\n$$x_%1 = \\frac{a}{b}$$\n\n")
                    .arg(i);
    }
    return text;
}

// Resident memory in MiB of this process and, separately, of its child processes.
std::pair<double, double> residentMiB() {
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    // Gives 0 when the status file cannot be opened or has no VmRSS line, so a child that exits
    // during the scan adds nothing to the sum. The kernel reports kB: "VmRSS: 204800 kB" is cut to
    // 204800 and becomes 200 MiB.
    auto rssOf = [](const QString& pid) {
        QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0.0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return 0.0;
    };
    double children = 0;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        const QString dir = proc.next();
        // Entries of /proc that are not processes have no readable stat file and are skipped here.
        QFile stat(dir + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or parentheses, so
        // splitting starts after the last one. "42 (a b) S 17 ..." gives fields[0] = "S" and
        // fields[1] = "17", the parent's process id.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            children += rssOf(QFileInfo(dir).fileName());
    }
    return {rssOf(QString::fromLatin1(self)), children};
}

void BM_FullPageOf100KbNote(benchmark::State& state) {
    const QString note = hundredKilobyteNote();
    for (auto _ : state) {
        // The note is built before the loop, so the time covers only the render and the page
        // assembly, waited for to the end.
        const QString page = await(sitroxMarkdownToHtml(benchCore(), note, AppBrightness::Light));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FullPageOf100KbNote)->Unit(benchmark::kMillisecond);

void BM_SchemeServesKatexScript(benchmark::State& state) {
    QuodoSchemeHosts hosts(QuodoSchemeHosts::defaultDependencies());
    const QUrl url(QStringLiteral("quodo://web-static/katex/katex.min.js"));
    for (auto _ : state) {
        const auto response = await(hosts.handle(url));
        // An empty response ends the run with an error; otherwise a failed lookup would be
        // reported as a very fast one.
        if (!response) {
            state.SkipWithError("not served");
            return;
        }
        benchmark::DoNotOptimize(response->body.size());
    }
}
BENCHMARK(BM_SchemeServesKatexScript)->Unit(benchmark::kMicrosecond);

// One preview open with a 100 KB note in it; the time is that of showing it, the counters the
// memory afterwards.
void BM_WebViewMemoryWithOnePreview(benchmark::State& state) {
    // Rendered ahead of the loop, which keeps the core's Markdown work out of the time to show the
    // preview.
    const QString fragment = await(benchCore().markdownToHtml(hundredKilobyteNote()));
    for (auto _ : state) {
        SharedQuodoWebView view(SharedQuodoWebView::Callbacks{});
        view.resize(800, 900);
        view.show();
        // The controller appears only while events run, and the page used below needs the web view
        // to exist.
        if (!spinUntil([&] { return view.controller() != nullptr; })) {
            state.SkipWithError("no web view");
            return;
        }
        bool loaded = false;
        // Connected before the load starts so that the signal cannot be missed. A failed load
        // leaves the flag false, and the wait below then ends in the error.
        QObject::connect(view.view()->page(), &QWebEnginePage::loadFinished,
                         [&](bool ok) { loaded = ok; });
        view.loadPageHtml(assemblePreviewShell(AppBrightness::Light, PreviewPagePieces::fromBundle()));
        if (!spinUntil([&] { return loaded; })) {
            state.SkipWithError("the shell did not load");
            return;
        }
        // Needs the loaded shell, whose page provides applyPreviewHtml. The fragment travels as a
        // named argument, so its quotes and line breaks need no escaping in the script.
        await(runPreviewWebViewJsAsync(view.controller(), "await applyPreviewHtml(html);",
                                       {{"html", fragment}}));
        state.PauseTiming();
        // Let the engine settle before reading its memory.
        spinUntil([] { return false; }, 1500);
        const auto [self, children] = residentMiB();
        state.counters["app_process_MiB"] = self;
        state.counters["web_engine_children_MiB"] = children;
        state.counters["total_MiB"] = self + children;
        state.ResumeTiming();
    }
}
// One iteration, because each would overwrite the counters of the one before. Real time is used
// since much of the work happens in the engine's own processes, which this thread's CPU time
// leaves out.
BENCHMARK(BM_WebViewMemoryWithOnePreview)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    prepareWebViewEnvironment();
    applyWebEngineSandboxPolicy();
    // Qt picks its platform plugin when QApplication is constructed, so the default must be set
    // earlier. A value already in the environment wins, which allows a run on a real display.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir documents;
    // The benchmarks call benchCore(), so the core has to be started before any of them runs. Its
    // documents folder lasts until main returns.
    await(startBenchCore(documents.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
