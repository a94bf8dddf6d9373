// Find and replace on a 1 MiB note: the search itself, how long the interface thread is kept
// busy at a stretch while the panel searches (a common word; a pattern that backtracks badly),
// and while a shown panel lays its replace preview rows out again for a new replacement. The
// stall is the longest gap between ticks of a 1 ms timer on the interface thread.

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

// Opens the panel on `text`, types `query` and reports the longest interface-thread stretch
// until the result list is up.
void panelStall(benchmark::State& state, const QString& text, const QString& query, bool regex) {
    Note note(text);
    double worstMs = 0;
    double totalMs = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        NoteEditorSearchIndicatorNotifier indicator;
        FindReplacePanel::Options options;
        options.target = &note;
        options.targetGuard = &note;
        options.indicator = &indicator;
        FindReplacePanel panel(options);
        panel.setUseRegex(regex);
        QApplication::processEvents();

        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        clock.start();
        sinceTick.start();
        ticker.start();
        panel.findField()->setText(query);
        while (panel.isSearching() || clock.elapsed() < 5) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        }
        ticker.stop();
        totalMs = clock.nsecsElapsed() / 1e6;
        worstMs = std::max(worstMs, longest);
        found = panel.matches().size();
        state.SetIterationTime(totalMs / 1000);
    }
    state.counters["longest_ui_slice_ms"] = worstMs;
    state.counters["matches"] = double(found);
}

// The longest stretch of the interface thread from typing a replacement on a shown panel with
// about 7,000 matches until its preview rows are laid out again (measured over 2 s, long after
// the 120 ms preview delay).
void PanelReplacePreview(benchmark::State& state) {
    Note note(proseNote());
    double worstMs = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        NoteEditorSearchIndicatorNotifier indicator;
        FindReplacePanel::Options options;
        options.target = &note;
        options.targetGuard = &note;
        options.indicator = &indicator;
        FindReplacePanel panel(options);
        panel.resize(420, 560);
        panel.show();
        panel.findField()->setText(QStringLiteral("note"));
        QApplication::processEvents();
        while (panel.isSearching())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        panel.setReplaceMode(true);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        clock.start();
        sinceTick.start();
        ticker.start();
        panel.replaceField()->setText(QStringLiteral("a replacement long enough to wrap the row"));
        while (clock.elapsed() < 2000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        }
        ticker.stop();
        worstMs = std::max(worstMs, longest);
        found = panel.matches().size();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["longest_ui_slice_ms"] = worstMs;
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
