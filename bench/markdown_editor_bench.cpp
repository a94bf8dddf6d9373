// The Markdown editor widget on realistic notes of 100 KB and 1 MiB (UTF-8 size), offscreen:
//
//   Keystroke     one character typed in the middle of the note through to the first repaint
//                 that shows it (median_ms, p90_ms; key_ms the key event alone), and on until
//                 the visible lines are styled from that text's analysis and painted again
//                 (styled_ms). The next key waits for that. parses counts analyses.
//   TypingMemory  resident memory added by 100 characters typed at the end of the note once
//                 warm (100 typed before), each painted and styled (added_MB).
//   Load          a note loaded into a fresh editor and painted once, ready to type.
//   MoveLineUp    the move-line-up command at the end of the note, with its repaint.
//   Memory        resident memory added by one open editor with the note painted (added_MB).
//   LoadLongLine  a note of "# " and that many letters without a break, loaded and painted once,
//                 ready to type.
//   KeystrokeLongLine  one character typed in the middle of that line through to its repaint.

#include "analytics/analytics_service.h"
#include "core_bridge/reply_channels.h"
#include "markdown_highlight/highlight_style.h"
#include "platform/logger.h"
#include "services/bootstrap_files.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "../tests/core/markdown_sample_note.h"
#include "bench_support.h"
#include "bench_timing.h"
#include "editor_typing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace {



constexpr int64_t kSizes[] = {100 * 1024, 1024 * 1024};

const QString& note(size_t bytes)
{
    static std::map<size_t, QString> notes;
    auto it = notes.find(bytes);
    if (it == notes.end())
        it = notes.emplace(bytes, QString::fromStdString(markdown_sample::makeNoteUtf8(bytes))).first;
    return it->second;
}

const QString& longLineNote(int letters)
{
    static std::map<int, QString> notes;
    auto it = notes.find(letters);
    if (it == notes.end())
        it = notes.emplace(letters, QStringLiteral("# ") + QString(letters, u'x') +
                                        QStringLiteral("\nend\n")).first;
    return it->second;
}

std::unique_ptr<MarkdownEditor> openEditor(const QString& text)
{
    auto editor = std::make_unique<MarkdownEditor>(
        MarkdownEditor::Services{&benchAnalysis(), &benchAnalytics(), &benchThemes()});
    editor->resize(900, 1000);
    editor->show();
    // The offscreen window is mapped once its events have run; only then does it paint.
    QApplication::processEvents();
    editor->loadText(text);
    editor->viewport()->repaint();
    return editor;
}

void Keystroke(benchmark::State& state)
{
    auto editor = openEditor(note(size_t(state.range(0))));
    // A caret in the middle, on a plain position of a line.
    const LinePosition middle = editor->positionOf(editor->textLength() / 2);
    editor->setSelection(LinearSelection::caret(editor->offsetOf({middle.line, 0})));
    editor->ensureCursorVisible();
    editor->viewport()->repaint();
    settleEditor(*editor);
    std::vector<double> times;
    std::vector<double> keyTimes;
    std::vector<double> styledTimes;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        typeKey(*editor, QLatin1Char('x'));
        const auto typed = std::chrono::steady_clock::now();
        // The editor's own update request paints what changed, as on screen.
        QApplication::processEvents();
        const auto painted = std::chrono::steady_clock::now();
        settleEditor(*editor);
        const auto styled = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(painted - start).count());
        keyTimes.push_back(std::chrono::duration<double, std::milli>(typed - start).count());
        styledTimes.push_back(std::chrono::duration<double, std::milli>(styled - start).count());
    }
    state.counters["median_ms"] = medianMs(times);
    state.counters["p90_ms"] = percentileMs(times, 0.9);
    state.counters["key_ms"] = medianMs(keyTimes);
    state.counters["styled_ms"] = medianMs(styledTimes);
    state.counters["parses"] = editor->parseCount();
}

void TypingMemory(benchmark::State& state)
{
    auto editor = openEditor(note(size_t(state.range(0))));
    editor->moveCaretToDocumentEnd();
    editor->ensureCursorVisible();
    settleEditor(*editor);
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

// Opening an editor on `text`, again and again.
void timeOpening(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        auto editor = openEditor(text);
        benchmark::DoNotOptimize(editor->latestContentHash());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

void Load(benchmark::State& state)
{
    timeOpening(state, note(size_t(state.range(0))));
}

void LoadLongLine(benchmark::State& state)
{
    timeOpening(state, longLineNote(int(state.range(0))));
}

void KeystrokeLongLine(benchmark::State& state)
{
    auto editor = openEditor(longLineNote(int(state.range(0))));
    editor->setSelection(LinearSelection::caret(int(state.range(0)) / 2));
    editor->ensureCursorVisible();
    editor->viewport()->repaint();
    settleEditor(*editor);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        typeKey(*editor, QLatin1Char('y'));
        QApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        settleEditor(*editor);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = medianMs(times);
    state.counters["p90_ms"] = percentileMs(times, 0.9);
}

void MoveLineUp(benchmark::State& state)
{
    auto editor = openEditor(note(size_t(state.range(0))));
    TemplateSessionManager templates;
    EditorCommandManager commands(*editor, templates, [](const QString&) {}, [](const QString&) {});
    editor->moveCaretToDocumentEnd();
    editor->ensureCursorVisible();
    editor->viewport()->repaint();
    std::vector<double> times;
    bool up = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        up ? commands.moveLineUp() : commands.moveLineDown();
        editor->viewport()->repaint();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        up = !up;
    }
    state.counters["median_ms"] = medianMs(times);
}

void Memory(benchmark::State& state)
{
    const QString& text = note(size_t(state.range(0)));
    for (auto _ : state) {
        const double before = residentMegabytes();
        auto editor = openEditor(text);
        state.counters["added_MB"] = residentMegabytes() - before;
    }
}

// First, while the heap holds nothing of the other runs.
BENCHMARK(Memory)->Arg(kSizes[1])->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TypingMemory)->Arg(kSizes[1])->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke)->Arg(kSizes[0])->Arg(kSizes[1])->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Arg(kSizes[1])->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveLineUp)->Arg(kSizes[1])->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadLongLine)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KeystrokeLongLine)->Arg(1000000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ReplyChannels::instance();
    QTemporaryDir documents;
    await(benchHighlightSetUp(documents.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
