// Self-update and analytics costs on the interface thread.
//
//   BM_VerifyOtaArtifact200MB      the core's verifyOtaArtifact through the bridge on a 200 MB
//                                  package (streamed SHA-256 and an Ed25519 check), the file in
//                                  the page cache. Budget: 0.25 s.
//   BM_CheckPackage200MBBesideTheInterfaceThread
//                                  the update flow's check of that package
//                                  (UpdatesRepository::packageRejection, on a worker) awaited on
//                                  the event loop; max_stall_ms is the longest the event loop went
//                                  without a turn meanwhile. Budget: 50 ms.
//   BM_CheckAgainstLoopback        a manual check against a loopback package host whose manifest
//                                  names nothing newer (fetch, decode, decide). Budget: 100 ms.
//   BM_TrackEvent                  what trackEvent costs its caller with analytics running (the
//                                  event is built and its request started; the send goes on in
//                                  the background). Budget: 1 ms.
//   BM_WriteQueueOf500Events       writing the analytics queue file holding 500 events.
//                                  Budget: 20 ms.

#include "bench_support.h"

#include "analytics/analytics_config.h"
#include "analytics/analytics_event_queue.h"
#include "analytics/analytics_http_client.h"
#include "analytics/analytics_service.h"
#include "analytics/queued_analytics_client.h"
#include "bridge/updates.h"
#include "core_bridge/reply_channels.h"
#include "platform/state_container.h"
#include "providers/update/app_update_controller.h"
#include "services/repositories/updates_repository.h"
#include "update/update_settings.h"

#include <benchmark/benchmark.h>

#include <httplib.h>
#include <sodium.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <thread>

namespace {

// Points at the temporary folder that is a local of main(), so it is valid only while main() runs.
// It is set before the benchmarks start, and the package, the update cache and the queue files all
// go under it.
QTemporaryDir* g_work = nullptr;

// A loopback peer answering every GET with `manifest` and every POST with 200.
struct LoopbackPeer {
    // The handlers capture this, so the object has to stay at one address while the server runs.
    // The default member initialisers run before this body, so manifest is already filled when the
    // server thread starts.
    LoopbackPeer() {
        server.Get(".*", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(manifest, "application/json");
        });
        server.Post(".*", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("{}", "application/json");
        });
        // Binding happens here, on the calling thread, so port is known before the listening
        // thread starts and baseUrl() can be used as soon as the constructor returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the listening loop is really up. A benchmark therefore never times the
        // server's start, and the destructor's stop() acts on a running server.
        while (!server.is_running())
            std::this_thread::yield();
    }
    // stop() makes listen_after_bind() return, which lets join() finish. Without the join,
    // destroying a joinable std::thread would end the process.
    ~LoopbackPeer() {
        server.stop();
        thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string manifest = R"({"version": "1.0.0", "build_number": 1})";
};

// The fixture holds the seed as base64 text; trimmed() drops a trailing newline before decoding,
// and the result is the raw seed bytes.
QByteArray readSeed() {
    QFile file(QStringLiteral(TULM_BENCH_FIXTURES_DIR "/update/dev_update_signing_seed.b64"));
    file.open(QIODevice::ReadOnly);
    return QByteArray::fromBase64(file.readAll().trimmed());
}

// A 200 MB package signed with the development key, made once.
struct BenchPackage {
    // Full path of the package, with its SHA-256 as 64 hex digits and the signature as base64
    // text, the forms in which the checks below take them.
    QString path;
    QString hex;
    QString signature;
};

const BenchPackage& package200MB() {
    // A function-local static: the first caller builds the package and later callers get the same
    // one. Both callers ask for it before their timed loop, so the writing and signing are not
    // measured.
    static const BenchPackage package = [] {
        BenchPackage made;
        made.path = QDir(g_work->path()).filePath(QStringLiteral("tulm-note_9.0.0_amd64.deb"));
        // 200 × 1,048,576 = 209,715,200 bytes. The 1 MiB block divides this exactly, so the loop
        // below writes 200 whole blocks.
        constexpr qint64 kSize = 200LL << 20;
        crypto_hash_sha256_state hash;
        crypto_hash_sha256_init(&hash);
        QFile file(made.path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (qint64 written = 0; written < kSize; written += block.size()) {
            for (int i = 0; i < block.size(); i += 4096)
                block[i] = char(written / 4096 + i);
            file.write(block);
            // Hashing each block as it is written gives the digest of the whole file without
            // reading it back or holding 200 MB in memory.
            crypto_hash_sha256_update(&hash, reinterpret_cast<const uint8_t*>(block.constData()),
                                      block.size());
        }
        // Closing flushes what QFile still buffers, so a later reader sees the full length that
        // was hashed.
        file.close();
        std::array<uint8_t, 32> digest{};
        crypto_hash_sha256_final(&hash, digest.data());
        const QByteArray seed = readSeed();
        std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
        std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
        // The key pair is derived from the seed alone, so each run signs with the same key.
        crypto_sign_seed_keypair(pk.data(), sk.data(),
                                 reinterpret_cast<const uint8_t*>(seed.data()));
        std::array<uint8_t, crypto_sign_BYTES> signature{};
        // What is signed is the 32 raw bytes of the digest, not the file and not the hex text. The
        // length pointer may be null because a detached signature has a fixed size.
        crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), sk.data());
        made.hex = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest.data()), 32).toHex());
        made.signature = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(signature.data()), int(signature.size()))
                .toBase64());
        return made;
    }();
    return package;
}

void BM_VerifyOtaArtifact200MB(benchmark::State& state) {
    const BenchPackage& package = package200MB();
    for (auto _ : state)
        bridge::verifyOtaArtifact(benchCore(), package.path, package.hex, package.signature);
    // Lets the report show a throughput: 5 iterations count as 5 × 209,715,200 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * (200LL << 20));
}
BENCHMARK(BM_VerifyOtaArtifact200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CheckPackage200MBBesideTheInterfaceThread(benchmark::State& state) {
    const BenchPackage& package = package200MB();
    ProviderContainer container;
    container.overrideWith(coreLibApiProvider, [](Ref&) {
        // The empty owner makes this a non-owning pointer: the container can hand the core out as
        // a shared_ptr, but releasing it never deletes the core.
        return std::shared_ptr<CoreLibApi>(std::shared_ptr<void>(), &benchCore());
    });
    UpdatesRepository& updates = container.read(updatesRepositoryProvider);
    // The worst gap over all iterations, while longest below covers a single one.
    qint64 worst = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        turns.setInterval(1);
        // restart() returns the milliseconds since the previous turn and starts the next gap.
        // Turns after 1, 1 and 30 ms leave longest at 30. The timer is declared after the
        // variables its handler refers to, so it is destroyed first.
        QObject::connect(&turns, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTurn.restart()); });
        sinceTurn.start();
        turns.start();
        const std::optional<QString> refusal =
            await(updates.packageRejection(package.hex, package.path, package.signature));
        // Counts the gap still open when the check ends. If the loop had been blocked throughout,
        // no timeout would have fired and this line alone would report the stall.
        longest = std::max(longest, sinceTurn.elapsed());
        worst = std::max(worst, longest);
        // An empty optional means the package was accepted; a value carries the reason for refusal
        // and marks the run as failed, since a refused package would not give a comparable time.
        if (refusal)
            state.SkipWithError(refusal->toStdString().c_str());
    }
    state.counters["max_stall_ms"] = double(worst);
}
BENCHMARK(BM_CheckPackage200MBBesideTheInterfaceThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_CheckAgainstLoopback(benchmark::State& state) {
    // Declared before the container, so it is destroyed after it and the server outlives the
    // controller that talks to it.
    LoopbackPeer peer;
    ProviderContainer container;
    container.overrideWith(updateSettingsProvider, [&](Ref&) {
        auto settings = std::make_shared<UpdateSettings>(UpdateSettings::fromBuild());
        settings->baseUrl = peer.baseUrl();
        // Version and build equal those in the peer's manifest (1.0.0, build 1), so the check
        // finds nothing newer and ends without an offer.
        settings->runningVersion = QStringLiteral("1.0.0");
        settings->runningBuild = QStringLiteral("1");
        settings->updateCacheDir = [] { return g_work->filePath(QStringLiteral("app_update")); };
        return settings;
    });
    AppUpdateController& controller = container.read(appUpdateControllerProvider);
    for (auto _ : state) {
        await(controller.check(AppUpdateTrigger::manual));
        // The signal is the evidence that the check got an answer and decided on it. Consuming it
        // afterwards keeps one pass's signal from vouching for the next.
        if (!controller.state().manualAlreadyLatestSignal)
            state.SkipWithError("the check did not complete");
        controller.consumeManualAlreadyLatestSignal();
    }
}
BENCHMARK(BM_CheckAgainstLoopback)->Unit(benchmark::kMillisecond);

void BM_TrackEvent(benchmark::State& state) {
    LoopbackPeer peer;
    AnalyticsConfig config =
        AnalyticsConfig::make(peer.baseUrl(), QStringLiteral("5f1c0a8e-7d7b-4a36-9f7e-0a2b3c4d5e6f"),
                              QStringLiteral("tulm.example"));
    // Keeps the queue file inside the temporary folder.
    config.queueFilePath = g_work->filePath(QStringLiteral("track-queue.json"));
    auto http = std::make_shared<AnalyticsHttpClient>(config.requestTimeoutMs);
    auto client = std::make_shared<QueuedAnalyticsClient>(config, QStringLiteral("user"), http);
    AnalyticsService service;
    service.setClient(client);
    int sent = 0;
    for (auto _ : state) {
        service.trackEvent(QStringLiteral("note_open"),
                           {{QStringLiteral("source"), QStringLiteral("list")}});
        // Keeps the event loop's work out of the figure. Events are processed on calls 50, 100 and
        // so on up to 500, so ten times in the fixed 500 iterations.
        state.PauseTiming();
        // Let the request finish outside the measured part, as the event loop would.
        if (++sent % 50 == 0)
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Disposed of while the client and the peer still exist; the peer, declared first, is the last
    // to be destroyed.
    service.dispose();
}
BENCHMARK(BM_TrackEvent)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_WriteQueueOf500Events(benchmark::State& state) {
    // Supplies the default queue length and event age limits for the queue below.
    const AnalyticsConfig defaults;
    AnalyticsConfig config = AnalyticsConfig::make(
        QStringLiteral("https://stats.example"),
        QStringLiteral("5f1c0a8e-7d7b-4a36-9f7e-0a2b3c4d5e6f"), QStringLiteral("tulm.example"));
    QueuedAnalyticsClient::Environment environment;
    // Fixed language and screen values keep the event bodies, and so the file size, independent of
    // the machine.
    environment.language = [] { return QStringLiteral("en_US"); };
    environment.screen = [] { return QStringLiteral("2560x1440"); };
    // Used just to build event bodies; the events go into the separate queue below and are not
    // sent.
    QueuedAnalyticsClient builder(config, QStringLiteral("0b6c5a4e-1f2d-4c3b-9a8e-7d6c5b4a3f2e"),
                                  std::make_shared<AnalyticsHttpClient>(), environment);
    AnalyticsEventQueue queue(g_work->filePath(QStringLiteral("queue.json")),
                              defaults.maxQueuedEvents, defaults.maxEventAgeMs);
    // Filled before the timed loop, so the measured part is save() alone. The timestamps rise by
    // one per event, from 1,700,000,000,000 to 1,700,000,000,499.
    for (int i = 0; i < 500; ++i)
        queue.push(builder.buildBody(QStringLiteral("/event"), std::nullopt,
                                     QStringLiteral("note_save_fail"),
                                     {{QStringLiteral("error_kind"), QStringLiteral("CoreCallError")},
                                      {QStringLiteral("message"),
                                       QStringLiteral("database is locked while saving noteId=<redacted>")}}),
                   1'700'000'000'000 + i);
    for (auto _ : state)
        queue.save();
    state.counters["file_kb"] =
        double(QFileInfo(g_work->filePath(QStringLiteral("queue.json"))).size()) / 1024.0;
}
BENCHMARK(BM_WriteQueueOf500Events)->Unit(benchmark::kMillisecond);

} // namespace

// The order matters: Initialize() takes the benchmark flags out of argv before QApplication reads
// it, the platform variable has to be set before QApplication is built, and the folder and core
// must be ready before the benchmarks run. The folder, a local declared after the application, is
// removed when main() returns.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    g_work = &work;
    ReplyChannels::instance();
    await(startBenchCore(work.filePath(QStringLiteral("documents"))));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
