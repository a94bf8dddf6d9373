// PDF export and the long screenshot's stitching, as the user waits for them.
//
//   BM_TypesetTwentyPages   the core's compileTypstToPdfV2 on a note of about 20 A4 pages
//                           (headings, paragraphs, lists, code, formulas, a CJK line), typst
//                           started for each call as the application does; the session's first
//                           export (a new exporter each time); wall time
//   BM_TypesetTwentyPagesAgain  the same note exported again by an exporter that exported it once
//   BM_TypstAloneTwentyPages    typst by itself on the same document and the same cut CJK faces,
//                           started as the exporter starts it: what the export adds is the
//                           difference to BM_TypesetTwentyPagesAgain
//   BM_CjkNoteFourRenders   a note of about 116 KB holding 42,000 distinct CJK characters, exported
//                           four times by one exporter, as the PDF page does when opened four
//                           times; rss_start_mb and rss_end_mb are this process's resident memory
//                           before the first and after the last export (the application's own
//                           share of the cost: typst runs in a process of its own)
//   BM_StopLargeNoteConversion/<note>/<ms>  an export of a note of inline formulas (8.3 MB,
//                           note 0) or of a list (5.5 MB, note 1), stopped <ms> after it began,
//                           as leaving the PDF page does (cancelTypesetting) or, with the last
//                           argument 1, as quitting does (stopForShutdown); each in a thread of
//                           its own as the core's typesetting lane runs it. stop_ms is the time
//                           from the stop to the job's end; rss_before_mb and rss_after_mb this
//                           process's resident memory before the export and after it ended
//   BM_OpenPdfInViewer      QPdfDocument loading that PDF and rendering its first page at
//                           viewer size (what the viewer needs before the first page shows)
//   BM_StitchTenThousandPx  stitchWebScreenshots of a 10000 px page captured 2048 px at a time
//                           at device pixel ratio 1 (5 tiles, 800 px wide); peak_rss_mb is the
//                           process's peak resident memory after the runs
//
// Tiles are written by a new process (this program again) first, so making them does not count
// in the peak.

// libvips (through glib) before Qt, whose "signals" keyword glib's headers use as a name.
#include "images/image_service.h"
#include "images/screenshot_stitch.h"
#include "pdf/font_subset.h"
#include "pdf/pdf_module.h"
#include "pdf/typst_document.h"
#include "runtime/subprocess.h"

#include <vips/vips8>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPdfDocument>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path g_docs;
std::string g_pdf;

// Resident memory now, from /proc/self/statm.
double rssMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::string twentyPageNote() {
    std::string note = "# Report\n\n";
    for (int section = 1; section <= 20; ++section) {
        note += "## Section " + std::to_string(section) + "\n\n";
        for (int p = 0; p < 11; ++p)
            note += "Lorem ipsum dolor sit amet, *consectetur* adipiscing elit, sed do eiusmod "
                    "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
                    "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo "
                    "consequat, with $e^{i\\pi} + 1 = 0$ inline.\n\n";
        note += "- one\n- two\n- three\n\n中文段落：快速的棕色狐狸跳过了懒狗。\n\n";
        note += "```cpp\nint main() {\n    return " + std::to_string(section) + ";\n}\n```\n\n";
        note += "$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$\n\n";
    }
    return note;
}

corelib::PdfRenderOptions a4() {
    corelib::PdfRenderOptions o;
    o.pagePreset = corelib::PdfPagePreset::a4;
    o.headingNumbering = true;
    o.pageFooter = true;
    o.codeLineNumbers = true;
    o.locale = "en";
    o.embedImages = true;
    o.renderMath = true;
    o.assetScheme = "quodo";
    return o;
}

void BM_TypesetTwentyPages(benchmark::State& state) {
    const std::string note = twentyPageNote();
    for (auto _ : state) {
        corelib::PdfModule exporter;
        exporter.setTypesetterPath(fs::path(TULM_BENCH_BIN_DIR) / "typst");
        g_pdf = exporter.compileTypstToPdfV2(g_docs.string(), note, a4()).pdfPath;
    }
}
BENCHMARK(BM_TypesetTwentyPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TypesetTwentyPagesAgain(benchmark::State& state) {
    corelib::PdfModule exporter;
    exporter.setTypesetterPath(fs::path(TULM_BENCH_BIN_DIR) / "typst");
    const std::string note = twentyPageNote();
    exporter.compileTypstToPdfV2(g_docs.string(), note, a4());
    for (auto _ : state)
        g_pdf = exporter.compileTypstToPdfV2(g_docs.string(), note, a4()).pdfPath;
}
BENCHMARK(BM_TypesetTwentyPagesAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TypstAloneTwentyPages(benchmark::State& state) {
    const std::string note = twentyPageNote();
    corelib::pdf::TypstDocumentOptions options; // what a4() asks of the exporter
    options.pageFooter = true;
    options.locale = "en";
    const corelib::pdf::TypstDocument document = corelib::pdf::buildTypstDocument(note, options);
    const fs::path job = g_docs / "typst-alone";
    const fs::path fonts = job / "cjk-fonts";
    fs::create_directories(fonts);
    std::ofstream(job / "main.typ", std::ios::binary) << document.source;
    std::vector<fs::path> collections;
    for (const char* face : {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"})
        if (fs::exists(fs::path("/usr/share/fonts/opentype/noto") / face))
            collections.push_back(fs::path("/usr/share/fonts/opentype/noto") / face);
    corelib::pdf::writeFontSubsets(collections, document.cjkFamilies, note, fonts);
    std::ofstream(job / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>"
                                      << fonts.string() << "</dir>\n</fontconfig>\n";
    corelib::SubprocessRequest request;
    request.program = fs::path(TULM_BENCH_BIN_DIR) / "typst";
    request.arguments = {"compile", "--root", job.string(), "--diagnostic-format", "short",
                         "--font-path", fonts.string(), (job / "main.typ").string(),
                         (job / "out.pdf").string()};
    request.environment = {"PATH=/usr/bin:/bin", "HOME=" + job.string(), "LANG=C.UTF-8",
                           "FONTCONFIG_FILE=" + (job / "fonts.conf").string()};
    request.workingDirectory = job;
    for (auto _ : state) {
        const corelib::SubprocessResult run = corelib::runSubprocess(request);
        if (run.exitCode != 0)
            state.SkipWithError(run.errors.c_str());
    }
}
BENCHMARK(BM_TypstAloneTwentyPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 42,000 distinct characters: every unified ideograph, extension A, the Hangul syllables, the
// kana and the compatibility ideographs, then extension B up to the count; 100 to a line.
std::string manyCjkCharactersNote() {
    std::vector<char32_t> points;
    auto add = [&](char32_t first, char32_t last) {
        for (char32_t cp = first; cp <= last && points.size() < 42000; ++cp)
            points.push_back(cp);
    };
    add(0x4E00, 0x9FFF);
    add(0x3400, 0x4DBF);
    add(0xAC00, 0xD7A3);
    add(0x3041, 0x30FF);
    add(0xF900, 0xFAD9);
    add(0x20000, 0x2A6DF);
    std::string note = "# 字\n\n";
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t cp = points[i];
        if (cp < 0x10000) {
            note += char(0xE0 | (cp >> 12));
            note += char(0x80 | ((cp >> 6) & 0x3F));
        } else {
            note += char(0xF0 | (cp >> 18));
            note += char(0x80 | ((cp >> 12) & 0x3F));
            note += char(0x80 | ((cp >> 6) & 0x3F));
        }
        note += char(0x80 | (cp & 0x3F));
        if (i % 100 == 99)
            note += "\n\n";
    }
    return note;
}

void BM_CjkNoteFourRenders(benchmark::State& state) {
    const std::string note = manyCjkCharactersNote();
    double start = 0, end = 0;
    for (auto _ : state) {
        corelib::PdfModule exporter;
        exporter.setTypesetterPath(fs::path(TULM_BENCH_BIN_DIR) / "typst");
        start = rssMb();
        for (int i = 0; i < 4; ++i)
            benchmark::DoNotOptimize(exporter.compileTypstToPdfV2(g_docs.string(), note, a4()));
        end = rssMb();
    }
    state.counters["note_kb"] = double(note.size()) / 1024.0;
    state.counters["rss_start_mb"] = start;
    state.counters["rss_end_mb"] = end;
    state.counters["rss_growth_mb"] = end - start;
}
BENCHMARK(BM_CjkNoteFourRenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Paragraphs of inline formulas, or one long list with a formula in each item.
std::string largeNote(int kind) {
    std::string note;
    if (kind == 0) {
        static const char* const formulas[] = {"$x^{2}+y_{i}$", "$\\frac{a}{b}$",
                                               "$\\sqrt{n+1}$", "$\\alpha\\beta\\gamma$",
                                               "$e^{i\\pi}+1=0$", "$\\sum_{k=1}^{n} k$"};
        for (size_t line = 0; note.size() < 8300000; ++line) {
            for (size_t k = 0; k < 8; ++k)
                note += std::string(formulas[(line * 7 + k) % 6]) + " word ";
            note += line % 6 == 5 ? "\n\n" : "\n";
        }
    } else {
        for (size_t item = 0; note.size() < 5500000; ++item)
            note += "- item " + std::to_string(item) + " with some text and $x_{" +
                    std::to_string(item % 10) + "}$ here\n";
    }
    return note;
}

void BM_StopLargeNoteConversion(benchmark::State& state) {
    const std::string note = largeNote(int(state.range(0)));
    const auto stopAfter = std::chrono::milliseconds(state.range(1));
    const bool quitting = state.range(2) == 1;
    double stopMs = 0, before = 0, after = 0;
    std::string outcome;
    for (auto _ : state) {
        corelib::PdfModule exporter;
        exporter.setTypesetterPath(fs::path(TULM_BENCH_BIN_DIR) / "typst");
        exporter.setFontCutterPath(fs::path(TULM_BENCH_BIN_DIR) / "tulm-font-cut");
        corelib::PdfRenderOptions options = a4();
        options.jobId = 7;
        before = rssMb();
        std::chrono::steady_clock::time_point ended;
        std::thread job([&] {
            try {
                exporter.compileTypstToPdfV2(g_docs.string(), note, options);
                outcome = "finished";
            } catch (const std::exception& e) {
                outcome = e.what();
            }
            ended = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(stopAfter);
        const auto stopped = std::chrono::steady_clock::now();
        if (quitting)
            exporter.stopForShutdown();
        else
            exporter.cancelTypesetting(7);
        job.join();
        stopMs = std::chrono::duration<double, std::milli>(ended - stopped).count();
        after = rssMb();
    }
    if (outcome != corelib::PdfModule::kCancelled)
        state.SetLabel(outcome);
    state.counters["note_mb"] = double(note.size()) / 1e6;
    state.counters["stop_ms"] = stopMs;
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = after;
}
BENCHMARK(BM_StopLargeNoteConversion)
    ->ArgsProduct({{0, 1}, {300, 1500, 3000}, {0}})
    ->Args({0, 1500, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_OpenPdfInViewer(benchmark::State& state) {
    int pages = 0;
    for (auto _ : state) {
        QPdfDocument document;
        document.load(QString::fromStdString(g_pdf));
        pages = document.pageCount();
        const QImage first = document.render(0, QSize(800, 1131));
        benchmark::DoNotOptimize(first.bits());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenPdfInViewer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tiles a capture leaves, 800 px wide: bands of colour so the encoder has real work.
int writeTiles(const fs::path& folder) {
    corelib::ensureImageLibrary();
    for (int i = 0; i < 5; ++i) {
        vips::VImage xy = vips::VImage::xyz(800, 2048);
        vips::VImage band = ((xy[1] + i * 2048) % 256).cast(VIPS_FORMAT_UCHAR);
        vips::VImage::bandjoin(std::vector<vips::VImage>{band, xy[0] % 256, band})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file((folder / (std::to_string(i + 1) + ".png")).c_str());
    }
    return 0;
}

// In a program started afresh: a forked copy of this threaded process hangs in the image
// library's thread pool.
void writeTilesInChild(const fs::path& folder) {
    const QString argument = QStringLiteral("--write-tiles=") + QString::fromStdString(folder.string());
    QProcess::execute(QCoreApplication::applicationFilePath(), {argument});
}

void BM_StitchTenThousandPx(benchmark::State& state) {
    const fs::path folder = g_docs / "cache" / "screenshots";
    fs::create_directories(folder);
    writeTilesInChild(folder);
    corelib::ensureImageLibrary();
    const double baseline = peakRssMb();
    for (auto _ : state)
        corelib::stitchScreenshotTiles(folder.string(), (folder / "output.jpg").string(), 1.0f,
                                       10000, 2048);
    state.counters["baseline_rss_mb"] = baseline;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_StitchTenThousandPx)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const std::string tilesFlag = "--write-tiles=";
    if (argc == 2 && std::string(argv[1]).rfind(tilesFlag, 0) == 0)
        return writeTiles(std::string(argv[1]).substr(tilesFlag.size()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_docs = fs::temp_directory_path() / ("tulm-pdf-bench-" + std::to_string(getpid()));
    fs::create_directories(g_docs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_docs);
    return 0;
}
