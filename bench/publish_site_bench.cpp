// Publishing a 1,000-note space with the bundled theme: building the whole site, the first page
// the preview server serves after it starts, and one note page rendered on request.
//
// Goals: the full build within 5 s, the first page within 1 s of the start, a note page within
// 30 ms. The store is made through the core's services directly, in a fresh temporary folder.
// TULM_SITE_BENCH_NOTES sets another number of notes (a site of 50,000 notes must build whole).
#include "library/library.h"
#include "markdown/markdown_html_renderer.h"
#include "notes/notes_module.h"
#include "publishing/publishing_module.h"
#include "publishing/site_notes.h"
#include "publishing/site_renderer.h"
#include "publishing/theme_package.h"
#include "spaces/spaces_module.h"

#include "bench_timing.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace corelib;
using namespace corelib::publishing;

// atoi gives 0 for text that does not begin with a number, so an unset, non-numeric, zero or
// negative setting falls back to 1000. For example "250" gives 250, while "abc" and "-5" both give
// 1000.
int noteCount() {
    const char* set = std::getenv("TULM_SITE_BENCH_NOTES");
    const int wanted = set ? std::atoi(set) : 0;
    return wanted > 0 ? wanted : 1000;
}

// Read once, during static initialisation before main runs; setting the variable later changes
// nothing.
const int kNotes = noteCount();

// The number goes into both the heading and the code block, so no two notes have the same text.
// The six links end in 0 to 5 and are the same in each note.
std::string noteText(int i) {
    std::string text = "# Note " + std::to_string(i) + " about travel\n\n";
    for (int p = 0; p < 6; ++p)
        text += "A paragraph with **bold**, `code` and a [link](https://example.com/" + std::to_string(p) +
                ") to read. It goes on for a while so the page has some weight to it.\n\n";
    text += "```js\nconsole.log(" + std::to_string(i) + ");\n```\n\n- one\n- two\n- three\n";
    return text;
}

// Owns the temporary folder and what lives in it. The services that create the notes and the space
// are only needed inside the constructor; the publishing module stays for the preview benchmark
// and for renderer().
struct Fixture {
    fs::path dir;
    std::shared_ptr<Library> library;
    std::unique_ptr<PublishingModule> module;
    int32_t siteId = 0;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "tulm-publish-bench-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, not the
        // temporary string.
        dir = ::mkdtemp(pattern.data());
        library = std::make_shared<Library>(dir);
        // The lambda holds its own shared_ptr, so each copy of it keeps the library alive.
        const LibraryAccess access = [lib = library] { return lib; };
        NotesModule notes(access);
        const std::string space = SpacesModule(access).spaceCreate("Blog").id;
        // Every note gets two tags under ROOT, the content root the site is created with below.
        // Note 37 gets ROOT/topic17 and ROOT/year/2007; 1,000 notes make 50 per topic and 100 per
        // year.
        for (int i = 0; i < kNotes; ++i)
            notes.noteCreate("", noteText(i), space,
                             {"ROOT/topic" + std::to_string(i % 20), "ROOT/year/" + std::to_string(2000 + i % 10)},
                             "{}", "bench");
        module = std::make_unique<PublishingModule>(access, nullptr);
        siteId = module->publishSiteCreate({"Bench", space, "sitrox/paper", "ROOT", "{}"}).id;
    }
    // The module is dropped before the library it was given access to, and the folder is deleted
    // only after both.
    ~Fixture() {
        module.reset();
        library.reset();
        fs::remove_all(dir);
    }

    // Reads the stored site back and sets up a new renderer on each call, with the theme installed
    // beside the library. The benchmarks call it before their loops, so this work is not in their
    // figures.
    std::unique_ptr<SiteRenderer> renderer() {
        const PublishSiteDetail detail = module->publishSiteGet(uint32_t(siteId));
        SiteRenderer::Site site{siteId, detail.title, {detail.spaceId, detail.contentTagRoot}, {}};
        installBundledTheme(bundledThemeFor("sitrox/paper"), dir / "bench-theme");
        return std::make_unique<SiteRenderer>(
            site, dir / "bench-theme", dir / "bench-site", dir,
            librarySiteSource([lib = library] { return lib; }),
            [](const std::string& md) { return md::MarkdownHtmlRenderer::render(md); });
    }
};

// Built on the first call and kept until the process exits, so all benchmarks here share one
// library and one site.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Notes the pages that failed, as the export does: the build goes on past them.
struct FailedPages final : BuildObserver {
    // One "page: reason" entry per failure; the first is quoted in the benchmark's error.
    std::vector<std::string> failures;
    void planned(uint32_t) override {}
    void written(const std::string&) override {}
    void failed(const std::string& page, const std::string& reason) override {
        failures.push_back(page + ": " + reason);
    }
    bool cancelled() override { return false; }
};

// One renderer builds the site three times into the same folder. A run with failed pages ends the
// benchmark with an error, so an incomplete site never yields a time.
void BM_FullSiteBuild(benchmark::State& state) {
    auto renderer = fixture().renderer();
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = BenchClock::now();
        FailedPages failed;
        SiteBuildReport report;
        try {
            report = renderer->buildAll(fixture().dir / "out", &failed);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        if (!failed.failures.empty()) {
            state.SkipWithError((std::to_string(failed.failures.size()) + " pages failed, the first " +
                                 failed.failures.front())
                                    .c_str());
            return;
        }
        // Reached only by a build without failures. The counters below are overwritten each time
        // and show the last build.
        times.push_back(msSince(begin));
        benchmark::DoNotOptimize(report.pages);
        state.counters["pages"] = report.pages;
        state.counters["index_failed"] = report.indexFailed ? 1 : 0;
        state.counters["site_mb"] = double(report.bytesWritten) / (1024.0 * 1024.0);
    }
    state.counters["median_ms"] = medianMs(times);
}
BENCHMARK(BM_FullSiteBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// The time covers the restart, the parsing of the address and the whole answer to the first
// request.
void BM_FirstPageAfterStart(benchmark::State& state) {
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = BenchClock::now();
        const std::string url =
            fixture().module->publishPreviewColdRestart(uint32_t(fixture().siteId), std::nullopt);
        std::smatch m;
        std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]+)/)"));
        httplib::Client client("127.0.0.1", std::stoi(m[1]));
        auto res = client.Get((std::string(m[2]) + "/").c_str());
        times.push_back(msSince(begin));
        if (!res || res->status != 200)
            state.SkipWithError("the index did not answer");
    }
    state.counters["median_ms"] = medianMs(times);
    fixture().module->publishPreviewStop();
}
BENCHMARK(BM_FirstPageAfterStart)->Unit(benchmark::kMillisecond)->Iterations(5);

// Takes the first note link from the rendered index, then renders that same page in every
// iteration.
void BM_NotePageOnRequest(benchmark::State& state) {
    auto renderer = fixture().renderer();
    const RenderedPage index = renderer->render("/", "/t");
    std::smatch link;
    // The group leaves out the /t prefix, which render takes separately: href="/t/notes/x" gives
    // /notes/x. The backslash before the last quote keeps the raw string from ending there; the
    // regex reads it as a plain quote.
    std::regex_search(index.body, link, std::regex(R"(href="/t(/notes/[^"]+)\")"));
    const std::string page = link[1];
    std::vector<double> times;
    for (auto _ : state) {
        const auto begin = BenchClock::now();
        const RenderedPage note = renderer->render(page, "/t");
        times.push_back(msSince(begin));
        if (note.status != 200)
            state.SkipWithError("the note page did not render");
    }
    state.counters["median_ms"] = medianMs(times);
}
BENCHMARK(BM_NotePageOnRequest)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
