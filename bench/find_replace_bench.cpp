// Find and replace on a 1 MiB note: the search itself, how long the interface thread is kept
// busy at a stretch while the panel searches (a common word; a pattern that backtracks badly),
// and while a shown panel lays its replace preview rows out again for a new replacement. The
// stall is the longest gap between ticks of a 1 ms timer on the interface thread, in wall time
// and in the thread's own processor time.

#include "widgets/editor/engine/text_target.h"
#include "widgets/editor/find_replace/find_replace_logic.h"
#include "widgets/editor/find_replace/find_replace_panel.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

constexpr int kNoteUnits = 1 << 20;

// Prose-like text: each word about one in 24 (about 7,000 times "note", under the cap).
QString proseNote() {
    static const QStringList words = {"the",   "editor",   "keeps", "every", "note",  "in",
                                      "plain", "markdown", "while", "a",     "quick", "brown",
                                      "fox",   "jumps",    "over",  "lazy",  "dog",   "and",
                                      "then",  "saves",    "it",    "to",    "disk",  "again"};
    QString text;
    text.reserve(kNoteUnits + 64);
    quint32 seed = 12345;
    int inLine = 0;
    while (text.size() < kNoteUnits) {
        seed = seed * 1103515245u + 12345u;
        text += words[int((seed >> 16) % words.size())];
        text += ++inLine % 12 == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    text.truncate(kNoteUnits);
    return text;
}

// Lines of "a" ended by "!": "(a+)+$" backtracks exponentially on each of them.
QString pathologicalNote() {
    QString line = QString(40, QLatin1Char('a')) + QStringLiteral("!\n");
    QString text;
    text.reserve(kNoteUnits + line.size());
    while (text.size() < kNoteUnits)
        text += line;
    text.truncate(kNoteUnits);
    return text;
}

class Note final : public QWidget, public TextTarget {
public:
    explicit Note(QString text) : m_text(std::move(text)) {}
    QString text() const override { return m_text; }
    LinearSelection selection() const override { return {0, 0}; }
    void setSelection(LinearSelection) override {}
    void replaceRange(int, int, const QString&, LinearSelection) override {}

private:
    QString m_text;
};

// The longest gap between ticks of a 1 ms timer on the interface thread, from its making: in
// wall time, and in the thread's own processor time, which a busy machine taking the processor
// away does not lengthen.
class StallMeter {
public:
    StallMeter() {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_sinceTick.start();
        m_cpuAtTick = threadCpuMs();
        m_ticker.start();
    }
    // Processes events until `done` says so.
    void pumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            tick();
        }
    }
    double elapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }
    double longestMs() const { return m_longest; }
    double longestCpuMs() const { return m_longestCpu; }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }
    void tick() {
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6);
        m_sinceTick.restart();
        const double cpu = threadCpuMs();
        m_longestCpu = std::max(m_longestCpu, cpu - m_cpuAtTick);
        m_cpuAtTick = cpu;
    }

    QTimer m_ticker;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
    double m_cpuAtTick = 0;
    double m_longestCpu = 0;
};

void FindCommonWord(benchmark::State& state) {
    const QString text = proseNote();
    FindReplaceSearchConfig config;
    config.query = QStringLiteral("note");
    config.matchWordBoundary = true;
    qsizetype found = 0;
    for (auto _ : state) {
        const FindSearchOutcome outcome = FindReplaceLogic::searchText(text, config);
        found = outcome.matches.size();
        benchmark::DoNotOptimize(found);
        if (outcome.truncated)
            state.SkipWithError("capped: the word is too common for this measure");
    }
    state.counters["matches"] = double(found);
}

// The panel's options as the editor gives them for `note`.
FindReplacePanel::Options panelOptions(Note& note, NoteEditorSearchIndicatorNotifier& indicator) {
    FindReplacePanel::Options options;
    options.target = &note;
    options.targetGuard = &note;
    options.indicator = &indicator;
    return options;
}

// Opens the panel on `text`, types `query` and reports the longest interface-thread stretch
// until the result list is up.
void panelStall(benchmark::State& state, const QString& text, const QString& query, bool regex) {
    Note note(text);
    double worstMs = 0;
    double worstCpuMs = 0;
    double totalMs = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        NoteEditorSearchIndicatorNotifier indicator;
        FindReplacePanel panel(panelOptions(note, indicator));
        panel.setUseRegex(regex);
        QApplication::processEvents();

        StallMeter meter;
        panel.findField()->setText(query);
        meter.pumpUntil([&] { return !panel.isSearching() && meter.elapsedMs() >= 5; });
        totalMs = meter.elapsedMs();
        worstMs = std::max(worstMs, meter.longestMs());
        worstCpuMs = std::max(worstCpuMs, meter.longestCpuMs());
        found = panel.matches().size();
        state.SetIterationTime(totalMs / 1000);
    }
    state.counters["longest_ui_slice_ms"] = worstMs;
    state.counters["longest_ui_slice_cpu_ms"] = worstCpuMs;
    state.counters["matches"] = double(found);
}

// The longest stretch of the interface thread from typing a replacement on a shown panel with
// about 8,500 matches until its preview rows are laid out again (measured over 2 s, long after
// the 120 ms preview delay).
void PanelReplacePreview(benchmark::State& state) {
    Note note(proseNote());
    double worstMs = 0;
    double worstCpuMs = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        NoteEditorSearchIndicatorNotifier indicator;
        FindReplacePanel panel(panelOptions(note, indicator));
        panel.resize(420, 560);
        panel.show();
        panel.findField()->setText(QStringLiteral("note"));
        QApplication::processEvents();
        while (panel.isSearching())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        panel.setReplaceMode(true);
        StallMeter settling;
        settling.pumpUntil([&] { return settling.elapsedMs() >= 1000; });

        StallMeter meter;
        panel.replaceField()->setText(QStringLiteral("a replacement long enough to wrap the row"));
        meter.pumpUntil([&] { return meter.elapsedMs() >= 2000; });
        worstMs = std::max(worstMs, meter.longestMs());
        worstCpuMs = std::max(worstCpuMs, meter.longestCpuMs());
        found = panel.matches().size();
        state.SetIterationTime(meter.elapsedMs() / 1000);
    }
    state.counters["longest_ui_slice_ms"] = worstMs;
    state.counters["longest_ui_slice_cpu_ms"] = worstCpuMs;
    state.counters["matches"] = double(found);
}

void PanelCommonWord(benchmark::State& state) {
    panelStall(state, proseNote(), QStringLiteral("note"), false);
}

void PanelPathologicalRegex(benchmark::State& state) {
    panelStall(state, pathologicalNote(), QStringLiteral("(a+)+$"), true);
}

BENCHMARK(FindCommonWord)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(PanelCommonWord)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PanelPathologicalRegex)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PanelReplacePreview)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QDir().mkpath(home.path() + "/config");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TulmNoteBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
