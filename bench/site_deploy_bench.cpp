// Exporting a 1,000-note site through the export stream, packing its dist folder, and deploying
// its files to a Vercel stand-in on 127.0.0.1.
//
// Goals: the export within 10 s, the zip within 2 s; the deploy's total time and the events per
// second the application would receive. Peak memory of the process is reported after each.
#include "library/library.h"
#include "notes/notes_module.h"
#include "publishing/dist_zip.h"
#include "publishing/publishing_module.h"
#include "spaces/spaces_module.h"
#include "wire.h"

#include "bench_timing.h"

#include <benchmark/benchmark.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace corelib;
using nlohmann::json;

constexpr int kNotes = 1000;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Counts a stream's messages and waits for its end.
struct Channel {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<int64_t, std::pair<int, bool>> streams;

    bool post(int64_t channel, const std::vector<uint8_t>& message) {
        std::lock_guard lock(mutex);
        auto& [count, done] = streams[channel];
        if (!message.empty() && message[0] == 0)
            ++count;
        else
            done = true;
        ended.notify_all();
        return true;
    }
    int wait(int64_t channel) {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return streams[channel].second; });
        return streams[channel].first;
    }
};

// Answers every Vercel call at once: all files missing at first, then ready.
struct FakeVercel {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> uploads{0};
    std::atomic<bool> uploaded{false};

    FakeVercel() {
        server.Get("/v9/projects/prj", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id":"prj","name":"bench"})", "application/json");
        });
        server.Post("/v2/files", [this](const httplib::Request&, httplib::Response& res) {
            ++uploads;
            res.set_content("{}", "application/json");
        });
        server.Post("/v13/deployments", [this](const httplib::Request& req, httplib::Response& res) {
            if (uploaded.exchange(true)) {
                res.set_content(R"({"id":"dpl"})", "application/json");
                return;
            }
            json missing = json::array();
            for (const json& f : json::parse(req.body)["files"])
                missing.push_back(f["sha"]);
            res.status = 400;
            res.set_content(json{{"error", {{"code", "missing_files"}, {"missing", missing}}}}.dump(),
                            "application/json");
        });
        server.Get("/v13/deployments/dpl", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"readyState":"READY","url":"bench.vercel.app"})", "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() does nothing to a server whose loop has not begun yet.
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~FakeVercel() {
        server.stop();
        thread.join();
    }
};

struct Fixture {
    fs::path dir;
    std::shared_ptr<Library> library;
    Channel channel;
    FakeVercel vercel;
    std::unique_ptr<PublishingModule> module;
    int32_t siteId = 0;
    int64_t nextSink = 1;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "tulm-deploy-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        library = std::make_shared<Library>(dir);
        const LibraryAccess access = [lib = library] { return lib; };
        NotesModule notes(access);
        const std::string space = SpacesModule(access).spaceCreate("Blog").id;
        for (int i = 0; i < kNotes; ++i)
            notes.noteCreate("", "# Note " + std::to_string(i) + "\n\nSome **text** for note " +
                                     std::to_string(i) + ".\n",
                             space, {"topic" + std::to_string(i % 20)}, "{}", "bench");
        PublishingDeploySetup setup;
        setup.endpoints.vercel = "http://127.0.0.1:" + std::to_string(vercel.port);
        setup.endpoints.pollInterval = std::chrono::milliseconds(10);
        module = std::make_unique<PublishingModule>(
            access, [this](int64_t c, const std::vector<uint8_t>& m) { return channel.post(c, m); },
            setup);
        siteId = module->publishSiteCreate({"Bench", space, "sitrox/paper", std::nullopt, "{}"}).id;
    }
    ~Fixture() {
        module.reset();
        library.reset();
        fs::remove_all(dir);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExportThousandNotes(benchmark::State& state) {
    std::vector<double> times;
    int events = 0;
    for (auto _ : state) {
        const int64_t sink = fixture().nextSink++;
        const auto begin = BenchClock::now();
        fixture().module->publishExportSiteStream({sink}, uint32_t(fixture().siteId), "", true);
        events = fixture().channel.wait(sink);
        times.push_back(msSince(begin));
    }
    if (!fixture().module->publishDistHasArtifacts(uint32_t(fixture().siteId)))
        state.SkipWithError("the export built nothing");
    state.counters["median_ms"] = medianMs(times);
    state.counters["events"] = events;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ExportThousandNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZipOfTheBuiltSite(benchmark::State& state) {
    std::vector<double> times;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto begin = BenchClock::now();
        bytes = fixture().module->publishExportDistZipBytes(uint32_t(fixture().siteId)).size();
        times.push_back(msSince(begin));
    }
    state.counters["median_ms"] = medianMs(times);
    state.counters["zip_KiB"] = double(bytes) / 1024.0;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ZipOfTheBuiltSite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DeployToLoopbackVercel(benchmark::State& state) {
    std::vector<double> times;
    int events = 0;
    for (auto _ : state) {
        fixture().vercel.uploaded = false;
        const int64_t sink = fixture().nextSink++;
        const auto begin = BenchClock::now();
        fixture().module->deployRun({sink}, {"vercel", std::string("bench-token"), std::nullopt,
                                             std::nullopt, "prj", false},
                                    uint32_t(fixture().siteId));
        events = fixture().channel.wait(sink);
        times.push_back(msSince(begin));
    }
    const double median = medianMs(times);
    state.counters["median_ms"] = median;
    state.counters["events"] = events;
    state.counters["events_per_s"] = median > 0 ? events * 1000.0 / median : 0;
    state.counters["files"] = double(fixture().vercel.uploads.load()) / double(times.size());
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_DeployToLoopbackVercel)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
