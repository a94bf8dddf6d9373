// The note editor screen against the real core, offscreen:
//
//   OpenLarge     a 1 MiB note opened from the store (opened note id set) until its text is in
//                 the editor and painted, ready to type.
//   OpenLongLine  a stored note of "# " and 1,000,000 letters without a break opened the same
//                 way, until it is in the editor and painted, ready to type.
//   Switch        switching between two stored 100 KB notes, each switch until the other note
//                 is in the editor and painted.
//   Keystroke     one character typed in the middle of an open 1 MiB note through to the first
//                 repaint that shows it, inside the whole screen: the content view's text change
//                 to the open-note session, the screen following the session and the paint
//                 (median_ms, p90_ms); styled_ms on until the lines are styled from that text's
//                 analysis and painted again. The next key waits for that.
//   TypingMemory  resident memory added by 100 characters typed at the end of an open 1 MiB
//                 note once warm (100 typed before), each painted and styled (added_MB).
//   SaveLarge     the explicit save (Ctrl+S) of an open 1 MiB note after one typed character,
//                 until the store has committed it and the session shows it saved
//                 (median_ms, p90_ms), and what the process wrote to storage meanwhile
//                 (written_kib, median).
//   TypingSavesMemory  resident memory added by 100 characters typed at the end of an open
//                 1 MiB note, each painted, styled and then saved, once warm (100 typed and
//                 saved before) (added_MB).
//   HeavyProperties/N  a stored note whose property map holds N keys, opened with the
//                 properties panel shown and left for a small note: the longest the interface
//                 thread was held at a time while opening it (open_stall_ms) and while leaving
//                 it (leave_stall_ms), each until painted and half a second after (the most of
//                 3 rounds).

#include "bench_home.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/reply_channels.h"
#include "platform/state_container.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_screen.h"
#include "../tests/core/markdown_sample_note.h"
#include "bench_support.h"
#include "bench_timing.h"
#include "editor_typing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

QString storedNote(size_t bytes) {
    const QString text = QString::fromStdString(markdown_sample::makeNoteUtf8(bytes));
    return await(benchCore().noteCreate(QStringLiteral("bench"), text, std::nullopt, {},
                                        QStringLiteral("{}"), QStringLiteral("bench")))
        .id;
}

struct Screen {
    Screen() {
        container.overrideWith(coreLibApiProvider, [](Ref&) {
            return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &benchCore());
        });
        screen = std::make_unique<NoteEditorScreen>(container, nullptr, std::nullopt, false);
        screen->resize(1000, 800);
        screen->show();
    }
    // Opens the note and waits until the editor holds it and has painted.
    void open(const QString& id) {
        container.read(openedNoteIdProvider).setState(id);
        auto& session = container.read(noteEditorProvider);
        while (screen->body() != NoteEditorScreen::Body::editor ||
               session.state().noteDetailId != id || session.state().isLoading)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        screen->editor()->viewport()->repaint();
    }
    ProviderContainer container;
    std::unique_ptr<NoteEditorScreen> screen;
};

// Opening the stored note `id` on a screen that showed another note before.
void timeOpening(benchmark::State& state, const QString& id) {
    const QString other = storedNote(1024);
    for (auto _ : state) {
        state.PauseTiming();
        Screen s;
        s.open(other);
        state.ResumeTiming();
        s.open(id);
    }
}

void OpenLarge(benchmark::State& state) {
    timeOpening(state, storedNote(1024 * 1024));
}

void OpenLongLine(benchmark::State& state) {
    const QString text = QStringLiteral("# ") + QString(1000000, u'x') + QStringLiteral("\nend\n");
    timeOpening(state, await(benchCore().noteCreate(QStringLiteral("bench"), text, std::nullopt,
                                                    {}, QStringLiteral("{}"),
                                                    QStringLiteral("bench")))
                           .id);
}

void Switch(benchmark::State& state) {
    const QString first = storedNote(100 * 1024);
    const QString second = storedNote(100 * 1024);
    Screen s;
    s.open(first);
    bool toSecond = true;
    for (auto _ : state) {
        s.open(toSecond ? second : first);
        toSecond = !toSecond;
    }
}

void Keystroke(benchmark::State& state) {
    const QString large = storedNote(1024 * 1024);
    Screen s;
    s.open(large);
    NoteBodyEditor* editor = s.screen->editor();
    const LinePosition middle = editor->positionOf(int(editor->text().size()) / 2);
    editor->setSelection(LinearSelection::caret(editor->offsetOf({middle.line, 0})));
    editor->ensureCursorVisible();
    editor->viewport()->repaint();
    settleEditor(*editor);
    std::vector<double> times;
    std::vector<double> styledTimes;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        typeKey(*editor, QLatin1Char('x'));
        // The editor's own update request paints what changed, as on screen.
        QApplication::processEvents();
        times.push_back(msSince(start));
        settleEditor(*editor);
        styledTimes.push_back(msSince(start));
    }
    state.counters["median_ms"] = medianMs(times);
    state.counters["p90_ms"] = percentileMs(times, 0.9);
    state.counters["styled_ms"] = medianMs(styledTimes);
}

// A 1 MiB stored note opened with the caret at its end, in view and styled.
NoteBodyEditor* openLargeNoteAtItsEnd(Screen& s) {
    s.open(storedNote(1024 * 1024));
    NoteBodyEditor* editor = s.screen->editor();
    editor->moveCaretToDocumentEnd();
    editor->ensureCursorVisible();
    settleEditor(*editor);
    return editor;
}

void TypingMemory(benchmark::State& state) {
    Screen s;
    NoteBodyEditor* editor = openLargeNoteAtItsEnd(s);
    auto type100 = [&] {
        for (int i = 0; i < 100; ++i) {
            typeKey(*editor, QChar(u'a' + i % 26));
            settleEditor(*editor);
        }
    };
    for (auto _ : state) {
        type100();
        const double warm = residentMegabytes();
        type100();
        state.counters["added_MB"] = residentMegabytes() - warm;
    }
}

// Bytes this process has sent to storage so far ("write_bytes:" of /proc/self/io), in KiB.
double writtenKiB() {
    std::ifstream io("/proc/self/io");
    std::string line;
    const std::string field = "write_bytes:";
    while (std::getline(io, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}

// Types one character at the end and saves the note as Ctrl+S does; answers the save's time.
double typeAndSave(Screen& s, NoteBodyEditor& editor, QChar ch) {
    typeKey(editor, ch);
    settleEditor(editor);
    auto& session = s.container.read(noteEditorProvider);
    const auto start = BenchClock::now();
    await(session.saveNow());
    const double ms = msSince(start);
    if (session.state().saveStatus != SaveStatus::saved)
        std::fprintf(stderr, "the save did not complete\n");
    return ms;
}

void SaveLarge(benchmark::State& state) {
    const QString large = storedNote(1024 * 1024);
    Screen s;
    s.open(large);
    NoteBodyEditor* editor = s.screen->editor();
    editor->moveCaretToDocumentEnd();
    settleEditor(*editor);
    std::vector<double> times;
    std::vector<double> written;
    int typed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        typeKey(*editor, QChar(u'a' + typed++ % 26));
        settleEditor(*editor);
        auto& session = s.container.read(noteEditorProvider);
        if (session.state().saveStatus != SaveStatus::unsaved)
            state.SkipWithError("the typed character did not reach the session");
        state.ResumeTiming();
        const double writtenBefore = writtenKiB();
        const auto start = BenchClock::now();
        await(session.saveNow());
        times.push_back(msSince(start));
        written.push_back(writtenKiB() - writtenBefore);
    }
    state.counters["median_ms"] = medianMs(times);
    state.counters["p90_ms"] = percentileMs(times, 0.9);
    state.counters["written_kib"] = medianMs(written);
}

void TypingSavesMemory(benchmark::State& state) {
    Screen s;
    NoteBodyEditor* editor = openLargeNoteAtItsEnd(s);
    auto type100 = [&] {
        for (int i = 0; i < 100; ++i)
            typeAndSave(s, *editor, QChar(u'a' + i % 26));
    };
    for (auto _ : state) {
        type100();
        const double warm = residentMegabytes();
        type100();
        state.counters["added_MB"] = residentMegabytes() - warm;
    }
}

BENCHMARK(TypingMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLarge)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLongLine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Switch)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveLarge)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(TypingSavesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest gap between two turns of the event loop since the last take().
class StallWatch {
public:
    StallWatch() {
        m_clock.start();
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { mark(); });
        m_tick.start();
    }
    double take() {
        mark();
        const qint64 longest = m_longest;
        m_longest = 0;
        return double(longest);
    }

private:
    void mark() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void HeavyProperties(benchmark::State& state) {
    const int keys = int(state.range(0));
    std::string meta = "{";
    for (int k = 0; k < keys; ++k)
        meta += (k ? ",\"key" : "\"key") + std::to_string(k) + "\":" + std::to_string(k);
    meta += "}";
    const QString heavy = await(benchCore().noteCreate(QStringLiteral("heavy"),
                                                       QStringLiteral("# Heavy\n\ntext\n"),
                                                       std::nullopt, {},
                                                       QString::fromStdString(meta),
                                                       QStringLiteral("bench")))
                              .id;
    const QString other = storedNote(1024);
    double opening = 0;
    double leaving = 0;
    for (auto _ : state) {
        Screen s;
        s.open(other);
        if (!s.screen->propertiesButton()->isChecked())
            s.screen->propertiesButton()->click();
        spinUntil([] { return false; }, 300);
        StallWatch watch;
        s.open(heavy);
        spinUntil([] { return false; }, 500);
        opening = std::max(opening, watch.take());
        s.open(other);
        spinUntil([] { return false; }, 500);
        leaving = std::max(leaving, watch.take());
    }
    state.counters["open_stall_ms"] = opening;
    state.counters["leave_stall_ms"] = leaving;
}

} // namespace

BENCHMARK(HeavyProperties)->Arg(50000)->Arg(500000)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QTemporaryDir home;
    useBenchHome(home);
    QApplication app(argc, argv);
    ReplyChannels::instance();
    QTemporaryDir documents;
    await(startBenchCore(documents.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
