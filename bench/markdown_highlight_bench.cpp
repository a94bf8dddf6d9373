// Markdown highlight analysis of the stand-in core, on realistic notes of 10 KB, 100 KB and
// 1 MiB (UTF-8 size):
//
//   CmarkGfmParse      a bare cmark-gfm parse with its GFM extensions, the reference
//   ColdAnalysis       the core's whole-text analysis of a text it has not seen
//   ColdAnalysisResult the same plus writing the FlatBuffers result
//   KeystrokeCore      one character inserted in the middle: the UTF-16 text written into the
//                      shared buffer, the shared-buffer call (re-analysis and result), the result
//                      copied out and verified, and the ranges of one screen (60 lines) looked up
//                      by binary search. The application's span building and painting come on
//                      top; the median is reported as median_ms.
//
// Counters: result_KB (result size), ranges, doc_MB (memory of one analysed document, text
// included), rss_MB (peak resident size of the process so far).

#include "../tests/core/markdown_sample_note.h"

#include "highlight_result_generated.h"
#include "bench_timing.h"
#include "markdown/highlight_result_writer.h"
#include "markdown/markdown_analyzer.h"
#include "markdown/markdown_module.h"
#include "markdown/utf16_text.h"

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace {

const std::string& noteUtf8(size_t bytes) {
    static std::map<size_t, std::string> notes;
    auto it = notes.find(bytes);
    if (it == notes.end())
        it = notes.emplace(bytes, markdown_sample::makeNoteUtf8(bytes)).first;
    return it->second;
}

const std::u16string& noteUtf16(size_t bytes) {
    static std::map<size_t, std::u16string> notes;
    auto it = notes.find(bytes);
    if (it == notes.end())
        it = notes.emplace(bytes, markdown_sample::fromUtf8(noteUtf8(bytes))).first;
    return it->second;
}

double rssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double documentMegabytes(const corelib::md::AnalyzedDocument& doc) {
    size_t bytes = doc.text.capacity() * 2 + doc.spanStarts.capacity() * 4 +
                   doc.blocks.capacity() * sizeof(doc.blocks[0]);
    for (const auto& block : doc.blocks) {
        bytes += sizeof(*block) + block->nodes.capacity() * sizeof(block->nodes[0]) +
                 block->pieces.capacity() * sizeof(block->pieces[0]) +
                 block->metas.capacity() * sizeof(corelib::md::NodeMeta) +
                 block->headings.capacity() * sizeof(corelib::md::HeadingItem);
    }
    return double(bytes) / (1024.0 * 1024.0);
}

void CmarkGfmParse(benchmark::State& state) {
    const std::string& text = noteUtf8(size_t(state.range(0)));
    cmark_gfm_core_extensions_ensure_registered();
    for (auto _ : state) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
        for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        cmark_parser_feed(parser, text.data(), text.size());
        cmark_node* document = cmark_parser_finish(parser);
        benchmark::DoNotOptimize(document);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void ColdAnalysis(benchmark::State& state) {
    const std::u16string& text = noteUtf16(size_t(state.range(0)));
    std::shared_ptr<const corelib::md::AnalyzedDocument> doc;
    for (auto _ : state) {
        corelib::md::MarkdownAnalyzer analyzer;
        doc = analyzer.analyze(text, corelib::md::contentHash(text.data(), text.size()), nullptr);
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(noteUtf8(size_t(state.range(0))).size()));
    state.counters["ranges"] = double(doc->pieceCount);
    state.counters["doc_MB"] = documentMegabytes(*doc);
}

void ColdAnalysisResult(benchmark::State& state) {
    const std::u16string& text = noteUtf16(size_t(state.range(0)));
    std::vector<uint8_t> buffer(corelib::kSharedBufferSize);
    size_t size = 0;
    for (auto _ : state) {
        corelib::md::MarkdownAnalyzer analyzer;
        corelib::md::HighlightResultWriter writer;
        const auto doc =
            analyzer.analyze(text, corelib::md::contentHash(text.data(), text.size()), nullptr);
        size = writer.write(*doc, corelib::md::MarkdownAnalyzer::ancestors(*doc, 0, 0),
                            buffer.data(), buffer.size());
        benchmark::DoNotOptimize(size);
    }
    state.counters["result_KB"] = double(size) / 1024.0;
    if (size == 0)
        state.SkipWithError("the result does not fit the shared buffer");
}

// The ranges meeting [start, end): lower bound on end, then walk while start < end, reading each
// range's tags as a span builder would.
size_t rangesOnScreen(const tulm::fbs::FbsMdHighlightResult* result, int32_t start, int32_t end) {
    const auto* ranges = result->ranges();
    if (!ranges)
        return 0;
    size_t lo = 0;
    size_t hi = ranges->size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (ranges->Get(uint32_t(mid))->end() <= start)
            lo = mid + 1;
        else
            hi = mid;
    }
    size_t tags = 0;
    for (size_t i = lo; i < ranges->size(); ++i) {
        const auto* range = ranges->Get(uint32_t(i));
        if (range->start() >= end)
            break;
        tags += range->tags() ? range->tags()->size() : 0;
    }
    return tags;
}

void KeystrokeCore(benchmark::State& state) {
    const std::u16string& text = noteUtf16(size_t(state.range(0)));
    corelib::MarkdownModule service;
    auto* shared = reinterpret_cast<uint8_t*>(intptr_t(service.getSharedBufferPtr()));
    std::vector<uint8_t> copy(corelib::kSharedBufferSize);
    const size_t middle = text.size() / 2;
    // Screen: 60 lines around the edit.
    size_t screenStart = middle;
    for (int lines = 0; screenStart > 0 && lines < 30; --screenStart)
        lines += text[screenStart - 1] == u'\n';
    size_t screenEnd = middle;
    for (int lines = 0; screenEnd < text.size() && lines < 30; ++screenEnd)
        lines += text[screenEnd] == u'\n';

    // Warm: the first parse of the note is the cold one.
    std::memcpy(shared, text.data(), text.size() * 2);
    service.parseMarkdownHighlightBySharedBuffer(text.size() * 2, 0, 0);
    // Keystrokes in the middle of the note, each a text the core has not analysed yet.
    const std::vector<std::u16string> versions = typedVersions(text, middle);

    std::vector<double> times;
    size_t next = 0;
    int32_t size = 0;
    for (auto _ : state) {
        const std::u16string& typed = versions[next++ % versions.size()];
        const auto begin = BenchClock::now();
        std::memcpy(shared, typed.data(), typed.size() * 2);
        size = service.parseMarkdownHighlightBySharedBuffer(typed.size() * 2, uint32_t(middle + 1),
                                                            uint32_t(middle + 1));
        if (size <= 0) {
            state.SkipWithError("no result");
            break;
        }
        std::memcpy(copy.data(), shared, size_t(size));
        flatbuffers::Verifier verifier(copy.data(), size_t(size));
        if (!tulm::fbs::VerifyFbsMdHighlightResultBuffer(verifier)) {
            state.SkipWithError("the result fails the verifier");
            break;
        }
        const auto* result = tulm::fbs::GetFbsMdHighlightResult(copy.data());
        benchmark::DoNotOptimize(rangesOnScreen(result, int32_t(screenStart), int32_t(screenEnd)));
        times.push_back(msSince(begin));
    }
    state.counters["median_ms"] = medianMs(std::move(times));
    state.counters["result_KB"] = double(size) / 1024.0;
    state.counters["rss_MB"] = rssMegabytes();
}

} // namespace

BENCHMARK(CmarkGfmParse)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ColdAnalysis)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(ColdAnalysisResult)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(KeystrokeCore)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
