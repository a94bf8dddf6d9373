// The application's half of the keystroke round trip of highlighting: after one character is
// typed into the middle of a note, the UTF-16 text is written into the shared buffer, the core
// analyses it (one synchronous call through the bridge), the result is copied out and verified,
// and the styled spans of one screen (60 lines) are built. Measured against the real core for
// notes of 10 KB, 100 KB and 1 MiB (UTF-8 size); the median keystroke is the median_ms counter.
// The application-side steps are also measured on their own. The core's side (its analysis
// next to a bare cmark-gfm parse) is markdown_highlight_bench.
#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge_generated.h"
#include "markdown_highlight/highlight_result.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/markdown_highlight.h"
#include "platform/logger.h"
#include "services/bootstrap_files.h"

#include "../tests/core/markdown_sample_note.h"

#include "bench_support.h"
#include "bench_timing.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The highlight themes the benchmark loads once before it runs.

// The same realistic notes as the core's Markdown benchmark (headings, paragraphs with
// emphasis and links, nested and task lists, quotes, fenced code, tables, footnotes, math and
// Chinese text), so the two halves of the round trip are measured on one text.
QString makeNote(qsizetype bytes) {
    return QString::fromStdString(markdown_sample::makeNoteUtf8(size_t(bytes)));
}

// The line starts of `text`, and the index of the line holding `offset`.
struct Lines {
    QList<qsizetype> starts;

    explicit Lines(const QString& text) {
        starts << 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\n'))
                starts << i + 1;
        }
    }
    qsizetype lineOf(qsizetype offset) const {
        return std::upper_bound(starts.cbegin(), starts.cend(), offset) - starts.cbegin() - 1;
    }
    qsizetype endOf(const QString& text, qsizetype line) const {
        return line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
    }
};

constexpr int kScreenLines = 60;

void paintScreen(MarkdownHighlight& highlight, const QString& text, const Lines& lines,
                 qsizetype caret, const QTextCharFormat& base) {
    const qsizetype first = std::max<qsizetype>(0, lines.lineOf(caret) - kScreenLines / 2);
    const qsizetype last = std::min<qsizetype>(lines.starts.size(), first + kScreenLines);
    for (qsizetype line = first; line < last; ++line) {
        benchmark::DoNotOptimize(highlight.renderTextSpan(
            text, base, Brightness::Light, int(lines.starts[line]), int(lines.endOf(text, line))));
    }
}

const qsizetype kSizes[] = {10 * 1024, 100 * 1024, 1024 * 1024};

QTextCharFormat baseStyle() {
    QTextCharFormat base;
    base.setForeground(QColor(QStringLiteral("#383A42")));
    base.setFontFamilies({QStringLiteral("PT Serif")});
    return base;
}

// One keystroke: a character typed into the middle, the whole exchange, and one screen of
// spans. The keystrokes cycle through eight versions with a different letter typed there, so
// each text differs from the one before in one character and is none of the texts the core
// keeps analysed (a text it still holds would be answered without analysing it).
void BM_KeystrokeRoundTrip(benchmark::State& state) {
    const QString note = makeNote(state.range(0));
    const qsizetype caret = note.size() / 2;
    QList<QString> versions;
    for (char c = 'p'; c < 'p' + 8; ++c)
        versions << note.left(caret) + QLatin1Char(c) + note.mid(caret);
    const Lines lines(versions.front()); // the same line starts for every version
    MarkdownHighlight highlight(benchAnalytics(), benchThemes(), {}, {});
    quintptr buffer = 0;
    const QTextCharFormat base = baseStyle();
    // The note as opened: its first analysis is the cold one.
    highlight.adopt(
        MarkdownHighlight::exchange(benchCore(), buffer, note, int(caret), int(caret)));
    qsizetype next = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const QString& text = versions[next++ % versions.size()];
        const auto began = BenchClock::now();
        highlight.resetHighlightResult();
        if (!highlight.adopt(MarkdownHighlight::exchange(benchCore(), buffer, text, int(caret + 1),
                                                         int(caret + 1)))) {
            state.SkipWithError("the core produced no highlight result");
            break;
        }
        paintScreen(highlight, text, lines, caret, base);
        // The outline and node-chain callbacks queued by the parse run right after the paint.
        QCoreApplication::processEvents();
        times.push_back(msSince(began));
    }
    state.counters["median_ms"] = medianMs(std::move(times));
    state.SetLabel(QStringLiteral("%1 units").arg(note.size()).toStdString());
}
BENCHMARK(BM_KeystrokeRoundTrip)
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}})
    ->Unit(benchmark::kMillisecond);

// The application-side steps alone, around a result of the real core.
struct Prepared {
    QString note;
    QByteArray result;
    uint8_t* buffer = nullptr;
};

Prepared prepare(qsizetype bytes) {
    Prepared prepared;
    prepared.note = makeNote(bytes);
    prepared.buffer = reinterpret_cast<uint8_t*>(benchCore().getSharedBufferPtr());
    std::memcpy(prepared.buffer, prepared.note.utf16(), size_t(prepared.note.size()) * 2);
    const qint32 length =
        benchCore().parseMarkdownHighlightBySharedBuffer(quint64(prepared.note.size()) * 2, 0, 0);
    if (length > 0)
        prepared.result = QByteArray(reinterpret_cast<const char*>(prepared.buffer), length);
    return prepared;
}

void BM_WriteTextIntoBuffer(benchmark::State& state) {
    const Prepared prepared = prepare(state.range(0));
    for (auto _ : state) {
        std::memcpy(prepared.buffer, prepared.note.utf16(), size_t(prepared.note.size()) * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * prepared.note.size() * 2);
}
BENCHMARK(BM_WriteTextIntoBuffer)
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}})
    ->Unit(benchmark::kMicrosecond);

void BM_CopyAndVerifyResult(benchmark::State& state) {
    const Prepared prepared = prepare(state.range(0));
    if (prepared.result.isEmpty()) {
        state.SkipWithError("the core produced no highlight result");
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(prepared.result.constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(HighlightResult::fromBytes(bytes, size_t(prepared.result.size())));
    state.counters["result_bytes"] = double(prepared.result.size());
    state.counters["fits_buffer"] =
        prepared.result.size() <= MarkdownHighlight::kSharedBufferBytes ? 1 : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * prepared.result.size());
}
BENCHMARK(BM_CopyAndVerifyResult)
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}})
    ->Unit(benchmark::kMicrosecond);

void BM_ScreenOfSpans(benchmark::State& state) {
    const QString note = makeNote(state.range(0));
    const Lines lines(note);
    MarkdownHighlight highlight(benchAnalytics(), benchThemes(), {}, {});
    quintptr buffer = 0;
    if (!highlight.adopt(MarkdownHighlight::exchange(benchCore(), buffer, note, 0, 0))) {
        state.SkipWithError("the core produced no highlight result");
        return;
    }
    const QTextCharFormat base = baseStyle();
    for (auto _ : state)
        paintScreen(highlight, note, lines, note.size() / 2, base);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ScreenOfSpans)
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ReplyChannels::instance();
    QTemporaryDir documents;
    await(benchHighlightSetUp(documents.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
