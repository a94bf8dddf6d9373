// Markdown analysis of texts built to be slow (tests/core/markdown_pathological_corpus.h), each
// 1 MiB long (TULM_PATHOLOGICAL_UNITS overrides the length):
//
//   Cold/<case>  the analysis of a text the core has not seen and its result written into a
//                buffer of the shared buffer's size (no result when it cannot fit)
//   Edit/<case>  one character typed in the middle of the analysed text, through the
//                shared-buffer call as a keystroke does; the median is median_ms
//
// Every case should stay within 100 ms for both. Counters: ranges (styled ranges of the whole
// text), result_KB (size of the written result; 0 when it does not fit and the call answers no
// result), needed_KB (the size the full result would take).

#include "../tests/core/markdown_pathological_corpus.h"

#include "bench_timing.h"
#include "markdown/highlight_result_writer.h"
#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_module.h"
#include "markdown/utf16_text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace md = corelib::md;

size_t corpusUnits() {
    if (const char* v = std::getenv("TULM_PATHOLOGICAL_UNITS"))
        return size_t(std::strtoull(v, nullptr, 10));
    return size_t(1) << 20;
}

const std::u16string& textOf(size_t index) {
    static std::vector<std::u16string> texts(markdown_pathological::corpus().size());
    if (texts[index].empty())
        texts[index] = markdown_pathological::corpus()[index].make(corpusUnits());
    return texts[index];
}

void Cold(benchmark::State& state, size_t index) {
    const std::u16string& text = textOf(index);
    std::vector<uint8_t> buffer(corelib::kSharedBufferSize);
    int32_t size = 0;
    for (auto _ : state) {
        corelib::MarkdownModule service; // one that has not seen the text
        size =
            service.analyzeToBuffer(text.data(), text.size(), 0, 0, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(size);
    }
    // The whole analysis, however large, for the counters.
    md::MarkdownAnalyzer analyzer;
    const auto doc = analyzer.analyze(text, 1, nullptr);
    state.counters["ranges"] = double(doc->pieceCount);
    state.counters["result_KB"] = double(size) / 1024.0;
    state.counters["needed_KB"] = double(md::HighlightResultWriter().measure(*doc, {})) / 1024.0;
}

void Edit(benchmark::State& state, size_t index) {
    const std::u16string& text = textOf(index);
    corelib::MarkdownModule service;
    auto* shared = reinterpret_cast<uint8_t*>(intptr_t(service.getSharedBufferPtr()));
    const size_t middle = text.size() / 2;
    // Keystrokes in the middle of the note, each a text the core has not analysed yet.
    const std::vector<std::u16string> versions = typedVersions(text, middle);
    std::memcpy(shared, text.data(), text.size() * 2);
    service.parseMarkdownHighlightBySharedBuffer(text.size() * 2, 0, 0);

    std::vector<double> times;
    size_t next = 0;
    int32_t size = 0;
    for (auto _ : state) {
        const std::u16string& typed = versions[next++ % versions.size()];
        const auto begin = BenchClock::now();
        std::memcpy(shared, typed.data(), typed.size() * 2);
        size = service.parseMarkdownHighlightBySharedBuffer(typed.size() * 2, uint32_t(middle + 1),
                                                            uint32_t(middle + 1));
        benchmark::DoNotOptimize(size);
        times.push_back(msSince(begin));
    }
    state.counters["median_ms"] = medianMs(std::move(times));
    state.counters["result_KB"] = double(std::max(size, 0)) / 1024.0;
}

const bool kRegistered = [] {
    const auto& cases = markdown_pathological::corpus();
    for (size_t i = 0; i < cases.size(); ++i) {
        benchmark::RegisterBenchmark((std::string("Cold/") + cases[i].name).c_str(), Cold, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Edit/") + cases[i].name).c_str(), Edit, i)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
