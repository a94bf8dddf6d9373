// What a preference change costs the interface thread.
//
//   BM_FlushOnTheCaller      a change stored the way the holders did it before: QSettings
//                            setValue and sync on the calling thread, fsync included.
//   BM_ThemeChange           ThemeModeNotifier::setTheme: applied at once, stored on the
//                            preferences thread.
//   BM_EditorTextSizeChange  NoteEditorFontSizeNotifier::setFontSize, the same way.
//   BM_InterfaceTextSizeChange UiFontScaleNotifier::setFontSize, the same way.
// Only the caller's time counts; between iterations, with the clock stopped, the writes are
// drained and the event loop runs. Budget for the holders: well under a frame (1 ms). Run it
// with busy cores and a busy disk beside it to see the caller's share of the disk wait.

#include "bench_home.h"
#include "platform/preference_writer.h"
#include "platform/state_container.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "providers/ui_font_scale_notifier.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

namespace {

// Lets the queued writes land and their completions run, outside the measured time.
void drain(benchmark::State& state) {
    state.PauseTiming();
    waitForPreferenceWrites();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

void BM_FlushOnTheCaller(benchmark::State& state) {
    int size = 12;
    for (auto _ : state) {
        QSettings settings;
        settings.setValue(NoteEditorFontSize::kPreferenceKey, QString::number(size));
        settings.sync();
        size = size == 12 ? 13 : 12;
    }
}

void measureHolder(benchmark::State& state, const std::function<void(ProviderContainer&, int)>& change) {
    ProviderContainer container;
    QCoreApplication::processEvents(); // the stored values are read once
    int turn = 0;
    for (auto _ : state) {
        change(container, turn++);
        drain(state);
    }
}

void BM_ThemeChange(benchmark::State& state) {
    measureHolder(state, [](ProviderContainer& c, int turn) {
        c.read(themeModeProvider).setTheme(turn % 2 ? ThemeMode::Dark : ThemeMode::Light);
    });
}

void BM_EditorTextSizeChange(benchmark::State& state) {
    measureHolder(state, [](ProviderContainer& c, int turn) {
        c.read(noteEditorFontSizeProvider).setFontSize(turn % 2 ? 16 : 17);
    });
}

void BM_InterfaceTextSizeChange(benchmark::State& state) {
    measureHolder(state, [](ProviderContainer& c, int turn) {
        c.read(uiFontScaleProvider).setFontSize(turn % 2 ? 14 : 15);
    });
}

BENCHMARK(BM_FlushOnTheCaller)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThemeChange)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorTextSizeChange)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterfaceTextSizeChange)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    useBenchHome(home);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TulmNoteBench"));
    QApplication::setApplicationName(QStringLiteral("TulmNoteBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    waitForPreferenceWrites();
    return 0;
}
