// Exporting a 1,000-note site through the export stream, packing its dist folder, and deploying
// its files to a Vercel stand-in on 127.0.0.1.
//
// Goals: the export within 10 s, the zip within 2 s; the deploy's total time and the events per
// second the application would receive. Peak memory of the process is reported after each.
//
// BM_DeployFollowedByTheInterface runs the same deploy through the loaded core library and the
// bridge, followed by the deploy registry with the dialog's live progress page on screen, as the
// application does. Counters: events the interface received and their rate, and the interface
// thread's longest busy stretch while the run went on (max_ui_gap_ms: the longest a 2 ms timer
// waited; budget 50 ms per burst of events) with its 99th percentile.
#include "library/library.h"
#include "notes/notes_module.h"
#include "publishing/dist_zip.h"
#include "publishing/publishing_module.h"
#include "spaces/spaces_module.h"
#include "wire.h"

#include "bench_home.h"
#include "bench_support.h"
#include "bench_timing.h"
#include "core_bridge/reply_channels.h"
#include "models/publish/deploy_settings.h"
#include "platform/state_container.h"
#include "platform/ui_stall_watchdog.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/publish/publish_deploy_registry.h"
#include "widgets/publish/deploy_modal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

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

// Used by both fixtures, so the direct deploy and the one through the interface handle sites of
// the same size.
constexpr int kNotes = 1000;

// Linux reports ru_maxrss in KiB, hence the division. It is the peak since the process started and
// never falls, so each benchmark's figure includes those that ran before it.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Counts a stream's messages and waits for its end.
struct Channel {
    // Guards streams, which the posting side and the waiting benchmark both use.
    std::mutex mutex;
    std::condition_variable ended;
    // Per stream id, the number of messages counted and whether the stream has ended. Entries are
    // never removed, so an id must not be used twice.
    std::map<int64_t, std::pair<int, bool>> streams;

    // A message whose first byte is 0 counts as an event; any other message, an empty one
    // included, marks the end of the stream and is not counted. Looking up an unknown id creates
    // it as {0, false}.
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
    // Blocks without a time limit until post has seen the end, then returns the event count. It
    // may be called before the first message or after the last: the ended flag stays in the map,
    // so no wake-up is missed.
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
    // Total over all runs and never reset; a caller compares it with an earlier reading. It is
    // atomic because the server's threads raise it while the benchmark reads it.
    std::atomic<int> uploads{0};
    // Set by the first deployment request, not by a file upload. The benchmarks set it back to
    // false before each run so that the next deployment asks for all files again.
    std::atomic<bool> uploaded{false};

    FakeVercel() {
        server.Get("/v9/projects/prj", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"id":"prj","name":"bench"})", "application/json");
        });
        // The content is thrown away; only the number of uploads matters.
        server.Post("/v2/files", [this](const httplib::Request&, httplib::Response& res) {
            ++uploads;
            res.set_content("{}", "application/json");
        });
        // The exchange tests and sets the flag in one step. The first request after a reset gets
        // status 400 with the sha of every file it listed; later ones get the deployment id.
        server.Post("/v13/deployments", [this](const httplib::Request& req, httplib::Response& res) {
            if (uploaded.exchange(true)) {
                res.set_content(R"({"id":"dpl"})", "application/json");
                return;
            }
            json missing = json::array();
            // Named: a range over a member of a temporary outlives the temporary.
            const json body = json::parse(req.body);
            for (const json& f : body["files"])
                missing.push_back(f["sha"]);
            res.status = 400;
            res.set_content(json{{"error", {{"code", "missing_files"}, {"missing", missing}}}}.dump(),
                            "application/json");
        });
        // Ready at the first query, so the figures contain no waiting for a remote build.
        server.Get("/v13/deployments/dpl", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"readyState":"READY","url":"bench.vercel.app"})", "application/json");
        });
        // Binding comes before the thread starts, so the port is known as soon as the constructor
        // returns and can go into the deploy settings.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() does nothing to a server whose loop has not begun yet.
        while (!server.is_running())
            std::this_thread::yield();
    }
    // stop() makes the listening call return; only then can join() finish. Destroying the thread
    // without joining it would terminate the process.
    ~FakeVercel() {
        server.stop();
        thread.join();
    }
};

// The channel and the server are declared before the module and so outlive it. That matters
// because the module's callback uses this fixture's channel.
struct Fixture {
    fs::path dir;
    std::shared_ptr<Library> library;
    Channel channel;
    FakeVercel vercel;
    std::unique_ptr<PublishingModule> module;
    int32_t siteId = 0;
    // Source of stream ids, raised by one for each export or deploy so that Channel never sees an
    // id again.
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
        // Sends the deploy to the local server and shortens the polling interval to 10 ms, so that
        // pauses between polls add little to the measured time.
        PublishingDeploySetup setup;
        setup.endpoints.vercel = "http://127.0.0.1:" + std::to_string(vercel.port);
        setup.endpoints.pollInterval = std::chrono::milliseconds(10);
        module = std::make_unique<PublishingModule>(
            access, [this](int64_t c, const std::vector<uint8_t>& m) { return channel.post(c, m); },
            setup);
        siteId = module->publishSiteCreate({"Bench", space, "sitrox/paper", std::nullopt, "{}"}).id;
    }
    // The module goes first, while the channel it posts to and the server it talks to still exist;
    // the folder is removed after the library is let go.
    ~Fixture() {
        module.reset();
        library.reset();
        fs::remove_all(dir);
    }
};

// Built on first use and shared by the export, zip and loopback deploy benchmarks, so the site
// exported by one is there for the next.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The clock runs until the stream's end message has arrived, not just until the call that starts
// the export returns.
void BM_ExportThousandNotes(benchmark::State& state) {
    std::vector<double> times;
    int events = 0;
    for (auto _ : state) {
        // With a used id, wait() would find the old ended flag and return at once with the old
        // count.
        const int64_t sink = fixture().nextSink++;
        const auto begin = BenchClock::now();
        fixture().module->publishExportSiteStream({sink}, uint32_t(fixture().siteId), "", true);
        events = fixture().channel.wait(sink);
        times.push_back(msSince(begin));
    }
    // The end of a stream does not say whether the export succeeded, so the result is checked once
    // after the loop.
    if (!fixture().module->publishDistHasArtifacts(uint32_t(fixture().siteId)))
        state.SkipWithError("the export built nothing");
    state.counters["median_ms"] = medianMs(times);
    state.counters["events"] = events;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_ExportThousandNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Packs what BM_ExportThousandNotes built, so it has to stay registered after that one.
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

// Each run goes through the whole exchange: a first deployment request that is refused, the
// uploads, a second request and the status query.
void BM_DeployToLoopbackVercel(benchmark::State& state) {
    std::vector<double> times;
    int events = 0;
    for (auto _ : state) {
        // Without this the server would answer the first request with a deployment id, and a
        // second run would upload nothing.
        fixture().vercel.uploaded = false;
        // The upload counter keeps growing, so the check after the run needs the value from before
        // it.
        const int uploadsBefore = fixture().vercel.uploads.load();
        const int64_t sink = fixture().nextSink++;
        const auto begin = BenchClock::now();
        fixture().module->deployRun({sink}, {"vercel", std::string("bench-token"), std::nullopt,
                                             std::nullopt, "prj", false},
                                    uint32_t(fixture().siteId));
        events = fixture().channel.wait(sink);
        times.push_back(msSince(begin));
        // A run that uploads nothing failed: its figures would say nothing.
        if (fixture().vercel.uploads.load() == uploadsBefore) {
            state.SkipWithError("the deploy uploaded nothing");
            break;
        }
    }
    const double median = medianMs(times);
    state.counters["median_ms"] = median;
    state.counters["events"] = events;
    // Events of the last run over the median time of all runs: 500 events at a median of 2,000 ms
    // give 250 per second. The test avoids dividing by a zero median.
    state.counters["events_per_s"] = median > 0 ? events * 1000.0 / median : 0;
    // The total of uploads divided by the number of runs, so the average number of files sent per
    // run.
    state.counters["files"] = double(fixture().vercel.uploads.load()) / double(times.size());
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_DeployToLoopbackVercel)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

namespace {

// The 1,000-note site in the loaded core library, deployed to its own Vercel stand-in.
struct InterfaceFixture {
    // Holds the core's store, apart from the folder used by Fixture.
    QTemporaryDir documents;
    FakeVercel vercel;
    int32_t siteId = 0;

    InterfaceFixture() {
        // The core accepts a platform address from the environment only on 127.0.0.1.
        qputenv("TULM_DEPLOY_VERCEL_URL",
                QStringLiteral("http://127.0.0.1:%1").arg(vercel.port).toUtf8());
        ReplyChannels::instance();
        await(startBenchCore(documents.path()));
        // Each bridge call is awaited before the next, so the space exists before its notes and
        // the notes before the site.
        const QString space = await(benchCore().spaceCreate(QStringLiteral("Blog"))).id;
        for (int i = 0; i < kNotes; ++i)
            await(benchCore().noteCreate(
                QString(), QStringLiteral("# Note %1\n\nSome **text** for note %1.\n").arg(i), space,
                {QStringLiteral("topic%1").arg(i % 20)}, QStringLiteral("{}"),
                QStringLiteral("bench")));
        ::PublishSitePayload site{QStringLiteral("Bench"), space, QStringLiteral("sitrox/paper"),
                                std::nullopt, QStringLiteral("{}")};
        siteId = await(benchCore().publishSiteCreate(site)).id;
    }
};

// Takes a copy because it sorts. The index is p times the count, rounded down: 0.99 of 1,000
// values picks index 990. The clamp keeps p = 1 on the last value, and an empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Measures two things at once: how long a deploy takes, and how long the interface thread is kept
// from its event loop meanwhile. The fixture is static, so its notes are created once, before the
// timed loop.
void BM_DeployFollowedByTheInterface(benchmark::State& state) {
    static InterfaceFixture f;
    ProviderContainer container;
    // An empty owner makes a shared_ptr that points to the core without owning it, so the
    // container never deletes it.
    container.overrideWith(coreLibApiProvider, [](Ref&) {
        return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &benchCore());
    });
    container.overrideWith(coreLibraryBootstrapProvider, [](Ref&) {
        return std::make_unique<CoreLibraryBootstrapNotifier>(
            CoreLibraryBootstrapState::ready(f.documents.path()));
    });
    DeployPlatformConfig token;
    token.token = QStringLiteral("bench-token");
    const DeploySettings settings =
        DeploySettings{}.withPlatformConfig(DeployPlatformKind::vercel, token);
    PublishDeployRegistry& registry = container.read(publishDeployRegistryProvider);
    QObject owner;
    int events = 0;
    container.listen(publishDeployRegistryProvider, &owner,
                     [&](const PublishDeployRegistryState&, const PublishDeployRegistryState&) {
                         // Counts changes of the registry's state, not messages from the core, so
                         // the figure need not equal the event count of BM_DeployToLoopbackVercel.
                         ++events;
                     });
    // The dialog's live page, rebuilt on every change as the user would watch it.
    DeployProgressPage page(container, f.siteId, std::nullopt);
    page.resize(480, 640);
    page.show();

    // Any stall over the budget is logged with the stack the interface thread was in.
    UiStallWatchdog watchdog(50);
    std::vector<double> times;
    // Gaps from all runs are kept together, so the maximum and the percentile cover the whole
    // benchmark, while received holds only the last run's events.
    std::vector<double> gaps;
    double maxGap = 0;
    int received = 0;
    for (auto _ : state) {
        f.vercel.uploaded = false;
        // Reset here, after the previous run's session was acknowledged, so that a notification
        // from that step is not counted in this run.
        events = 0;
        // Declared before the probe, so it outlives the timer whose handler uses it.
        QElapsedTimer tick;
        QTimer probe;
        probe.setInterval(2);
        // The timer can fire only when the event loop is free, so the time between two ticks shows
        // how long the thread was busy. An idle loop gives about 2 ms; a handler that blocks for
        // 30 ms gives a gap of about 30.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const double gap = double(tick.nsecsElapsed()) / 1e6;
            tick.restart();
            gaps.push_back(gap);
            maxGap = std::max(maxGap, gap);
        });
        const auto begin = BenchClock::now();
        // Must start before the probe, because the handler reads the elapsed time at its first
        // tick.
        tick.start();
        probe.start();
        const bool started = await(registry.startDeploy(DeployPlatformKind::vercel, f.siteId, true,
                                                        QStringLiteral("prj"),
                                                        QStringLiteral("bench"), settings));
        // A failed deploy also ends in a terminal phase, so this only says that the run is over;
        // success is checked separately below.
        const auto finished = [&] {
            return isTerminalDeployPhase(registry.state().sessionFor(f.siteId).phase);
        };
        // A refused start skips the wait. Otherwise spinUntil keeps the event loop running, which
        // lets the probe tick and the page repaint, and gives up at its limit.
        if (!started || !spinUntil(finished, 120000)) {
            state.SkipWithError("the deploy did not end");
            break;
        }
        probe.stop();
        times.push_back(msSince(begin));
        // Copied before the session is acknowledged, so that the closing step cannot add to it.
        received = events;
        const DeploySiteSession session = registry.state().sessionFor(f.siteId);
        if (session.phase != DeploySessionPhase::done) {
            const std::string why =
                "the deploy failed: " + session.errorMessage.value_or(QString()).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        // Closes the finished session before the next iteration deploys the same site. The phase
        // and error message have been read by then.
        registry.acknowledgeTerminalSession(f.siteId);
    }
    const double median = medianMs(times);
    state.counters["median_ms"] = median;
    state.counters["events"] = received;
    state.counters["events_per_s"] = median > 0 ? received * 1000.0 / median : 0;
    state.counters["max_ui_gap_ms"] = maxGap;
    state.counters["p99_ui_gap_ms"] = percentile(gaps, 0.99);
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_DeployFollowedByTheInterface)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The bench home is set up before QApplication exists, and the application before any benchmark
// creates a widget or timer. The temporary folder is declared first, so it is removed after the
// application is gone.
int main(int argc, char** argv) {
    QTemporaryDir home;
    useBenchHome(home);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
