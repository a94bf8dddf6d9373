// A user command run end to end: the application asks the core to run it, the core runs its
// script, and each editor call of the script is a text command answered by the real editor
// through the text bridge on the interface thread (offscreen).
//
//   Empty        a command that makes no editor call (engine start, script, reply).
//   Reads        a command that calls editor.getSelection() 1,000 times.
//   Edits        a command that calls editor.insertText() 1,000 times, each adding a list line
//                (each one undo step, laid out and highlighted like typing).
//   EditsInProcess  the same 1,000 text commands handed to the text bridge directly, without the
//                core: what the editor itself costs, for comparison.
//
// median_ms is the median of the runs; per_trip_us the median divided by the round trips.

#include "bench_support.h"
#include "bench_timing.h"
#include "bridge/commands.h"
#include "core_bridge/reply_channels.h"
#include "platform/state_container.h"
#include "services/repositories/commands_repository.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/editor_js_command_runner.h"
#include "widgets/editor/js_text_bridge.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr char kCommands[] = R"(commands:
  - id: empty
    name: Empty
    script: return 'done';
  - id: reads
    name: Reads
    script: |
      for (var i = 0; i < 1000; i++) editor.getSelection();
      return 'done';
  - id: edits
    name: Edits
    script: |
      for (var i = 0; i < 1000; i++) editor.insertText('- item ' + i + '\n');
      return 'done';
)";

// A container whose commands repository speaks to the benchmark's core.
struct CoreContainer {
    CoreContainer() {
        container.overrideWith(coreLibApiProvider, [](Ref&) {
            return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &benchCore());
        });
    }
    ProviderContainer container;
};

struct Fixture {
    CoreContainer core;
    MarkdownEditor editor{
        MarkdownEditor::Services{&benchAnalysis(), &benchAnalytics(), &benchThemes()}};
    TemplateSessionManager templates;
    EditorCommandManager commands{editor, templates, [](const QString&) {}, [](const QString&) {}};
    JsTextBridge bridge{commands};
    EditorJsCommandRunner runner{EditorJsCommandRunner::coreRunCommand(
                                     core.container.read(commandsRepositoryProvider)),
                                 RunningUserCommands(), bridge, &editor, [] {}};
};

void runCommand(benchmark::State& state, const char* id, int roundTrips) {
    Fixture f;
    f.editor.resize(800, 600);
    f.editor.loadText(QStringLiteral("# A note\n\nSome text to edit.\n"));
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        await(f.runner.run(&f.editor, QString::fromLatin1(id)));
        times.push_back(msSince(start));
        if (roundTrips > 0 && std::string(id) == "edits")
            f.editor.loadText(QStringLiteral("# A note\n\nSome text to edit.\n"));
    }
    const double median = medianMs(times);
    state.counters["median_ms"] = median;
    if (roundTrips > 0)
        state.counters["per_trip_us"] = median * 1000.0 / roundTrips;
}

void EditsInProcess(benchmark::State& state) {
    Fixture f;
    f.editor.resize(800, 600);
    std::vector<double> times;
    for (auto _ : state) {
        f.editor.loadText(QStringLiteral("# A note\n\nSome text to edit.\n"));
        const auto start = BenchClock::now();
        for (int i = 0; i < 1000; ++i)
            f.bridge.handleCommandNow(
                QStringLiteral(R"({"type":"insertText","params":{"text":"- item %1\n"}})").arg(i));
        QApplication::processEvents();
        times.push_back(msSince(start));
    }
    state.counters["median_ms"] = medianMs(times);
}

void Empty(benchmark::State& state) {
    runCommand(state, "empty", 0);
}
void Reads(benchmark::State& state) {
    runCommand(state, "reads", 1000);
}
void Edits(benchmark::State& state) {
    runCommand(state, "edits", 1000);
}

BENCHMARK(Empty)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(Reads)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(Edits)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(EditsInProcess)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ReplyChannels::instance();
    QTemporaryDir documents;
    await(benchHighlightSetUp(documents.path()));
    QDir().mkpath(documents.path() + QStringLiteral("/user"));
    QFile file(documents.path() + QStringLiteral("/user/user_commands.yaml"));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(kCommands);
    file.close();
    // The core runs what its last listing read.
    const std::optional<QString> language = QStringLiteral("en");
    const QList<CommandOne> listed =
        await(bridge::getCommands(benchCore(), documents.path(), language));
    if (listed.size() < 3)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
