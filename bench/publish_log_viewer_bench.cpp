// The publish log viewer on a 50 MB log: how long the interface thread is busy when the viewer
// opens and on each 2-second tick that finds new lines. The file reads happen on a worker; what
// is measured here is the time the event loop spends in the viewer's own work, taken as the
// longest single stretch without returning to the loop while the viewer opens or ticks.
//
// Goal: under 50 ms on the interface thread for the open and for each tick.
#include "platform/state_container.h"
#include "widgets/publish/log_text_view.h"
#include "widgets/publish/publish_log_viewer.h"

#include "bench_timing.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The longest stretch between two returns to the event loop while `done` is false.
double longestStretchMs(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer total;
    total.start();
    double longest = 0;
    while (!done() && total.elapsed() < timeoutMs) {
        const auto begin = BenchClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, msSince(begin));
    }
    return longest;
}

QString makeLog(const QString& folder) {
    const QString path = folder + "/publish-preview.log";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const char* levels[] = {"INFO", "DEBUG", "WARN", "ERROR"};
    qint64 written = 0;
    for (int i = 0; written < qint64(50) * 1024 * 1024; ++i) {
        const QByteArray line = "2026-12-14T10:00:00.000Z " + QByteArray(levels[i % 4]) +
                                " 200 GET /notes/some-long-note-slug-" + QByteArray::number(i) +
                                ".html 3 ms and a little more text to make the line realistic\n";
        file.write(line);
        written += line.size();
    }
    return path;
}

void BM_LogViewerOpenAndTick(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = makeLog(folder.path());
    for (auto _ : state) {
        ProviderContainer container;
        PublishLogEditor::Options options;
        options.logPath = path;
        auto* editor = new PublishLogEditor(container, options);
        editor->resize(900, 600);
        editor->show();
        const double open = longestStretchMs([&] { return editor->isTailing(); }, 60000);
        const int reads = editor->readCount();
        QFile file(path);
        file.open(QIODevice::Append);
        file.write("2026-12-14T10:00:01.000Z INFO one more line\n");
        file.close();
        const double tick = longestStretchMs(
            [&] { return editor->readCount() > reads && editor->view()->lines().last().contains("one more"); },
            10000);
        state.counters["open_ms"] = open;
        state.counters["tick_ms"] = tick;
        state.counters["lines"] = double(editor->view()->lines().size());
        delete editor;
    }
}
BENCHMARK(BM_LogViewerOpenAndTick)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
