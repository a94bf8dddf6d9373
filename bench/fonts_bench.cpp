// Font store costs.
//
//   BM_InstallArchive20MB        one install of a 20 MB archive (a font and 20 MB of licence text)
//                                from a loopback mirror: download,
//                                streamed digest, staged unpack, manifest and registration.
//                                Budget: 1 s. Counter max_ui_gap_ms: the longest the event loop
//                                (the interface thread) went without running, budget 50 ms.
//   BM_CutFaceFrom20MBCollection cutting the last face out of a 20 MB collection. Budget: 200 ms.
//   BM_Preload10Fonts            preloading 10 installed fonts the way start-up does; counter
//                                rss_delta_mb: resident memory added by the 10 registrations.

#include "bench_support.h"

#include "providers/fonts/remote_fonts_controller.h"
#include "services/fonts/collection_face_extract.h"
#include "services/fonts/font_installer.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_runtime_loader.h"
#include "platform/ui_stall_watchdog.h"

#include <benchmark/benchmark.h>

#include <httplib.h>
#include <zip.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <thread>

namespace {

QTemporaryDir* g_work = nullptr;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray dejaVu(const char* name) { return readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + name); }

QByteArray makeZip(const std::vector<std::pair<std::string, QByteArray>>& entries) {
    const QString path = g_work->filePath(QStringLiteral("build.zip"));
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.constData(), bytes.size(), 0), 0);
    zip_close(archive);
    const QByteArray out = readFile(path);
    QFile::remove(path);
    return out;
}

long rssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void BM_InstallArchive20MB(benchmark::State& state) {
    QByteArray noise(20 << 20, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray zip = makeZip({{"S-Regular.ttf", dejaVu("DejaVuSans.ttf")}, {"fonts/extras.txt", noise}});
    httplib::Server server;
    const std::string body = zip.toStdString();
    server.Get("/s.zip", [&](const httplib::Request&, httplib::Response& r) {
        r.set_content(body, "application/zip");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();

    QNetworkAccessManager client;
    FontManifestService manifests;
    FontInstaller installer(&client, &manifests, {}, [](QString d, FontVariantFiles f, QString id) {
        return FontRuntimeLoader::ensureLoaded(d, f, id);
    });
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex());
    double maxGap = 0;
    int n = 0;
    // Any stall over the budget is logged with the stack the interface thread was in.
    UiStallWatchdog watchdog(50);
    for (auto _ : state) {
        const QString documents = g_work->filePath(QStringLiteral("install%1").arg(n));
        RemoteFontIndexItem item;
        item.id = QStringLiteral("S%1").arg(n++);
        item.name = item.id;
        item.sha256 = digest;
        item.size = zip.size();
        item.zip = QStringLiteral("http://127.0.0.1:%1/s.zip").arg(port);
        QElapsedTimer tick;
        tick.start();
        QTimer probe;
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, double(tick.restart()));
        });
        probe.start();
        const FontInstallResult result = await(installer.installRemoteFont(documents, item, false));
        probe.stop();
        if (!result.ok)
            state.SkipWithError(result.message.toStdString().c_str());
        state.PauseTiming();
        QDir(documents).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["max_ui_gap_ms"] = maxGap;
    server.stop();
    thread.join();
}
BENCHMARK(BM_InstallArchive20MB)->Unit(benchmark::kMillisecond)->Iterations(5);

QByteArray makeCollection(const QList<QByteArray>& fonts) {
    QByteArray out("ttcf");
    out += QByteArray("\x00\x01\x00\x00", 4);
    out += QByteArray(4 + 4 * fonts.size(), '\0');
    qToBigEndian(quint32(fonts.size()), reinterpret_cast<uchar*>(out.data() + 8));
    for (qsizetype f = 0; f < fonts.size(); ++f) {
        const QByteArray& font = fonts[f];
        const quint16 tables = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(font.constData() + 4));
        const qint64 directory = out.size();
        qToBigEndian(quint32(directory), reinterpret_cast<uchar*>(out.data() + 12 + 4 * f));
        out += font.left(12 + 16 * tables);
        for (quint16 t = 0; t < tables; ++t) {
            const qint64 record = 12 + 16 * t;
            while (out.size() % 4)
                out += '\0';
            const auto at = [&](qint64 o) {
                return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(font.constData() + o));
            };
            qToBigEndian(quint32(out.size()), reinterpret_cast<uchar*>(out.data() + directory + record + 8));
            out += font.mid(at(record + 8), at(record + 12));
        }
    }
    return out;
}

void BM_CutFaceFrom20MBCollection(benchmark::State& state) {
    QList<QByteArray> faces;
    const QByteArray sans = dejaVu("DejaVuSans.ttf");
    while (faces.size() * sans.size() < (19 << 20))
        faces << sans;
    faces << dejaVu("DejaVuSerif.ttf");
    const QByteArray collection = makeCollection(faces);
    for (auto _ : state) {
        auto face = OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(collection, "DejaVu Serif");
        if (!face)
            state.SkipWithError("no face");
        benchmark::DoNotOptimize(face);
    }
    state.counters["collection_mb"] = collection.size() / 1048576.0;
}
BENCHMARK(BM_CutFaceFrom20MBCollection)->Unit(benchmark::kMillisecond);

void BM_Preload10Fonts(benchmark::State& state) {
    const char* files[] = {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf", "DejaVuSans-Bold.ttf",
                           "DejaVuSerif-Bold.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansCondensed.ttf",
                           "DejaVuSerifCondensed.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSerif-Italic.ttf"};
    int round = 0;
    double rssDelta = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString documents = g_work->filePath(QStringLiteral("preload%1").arg(round));
        const QString fonts = FontPaths::userFontsDir(documents);
        QDir().mkpath(fonts);
        FontManifest manifest;
        for (int i = 0; i < 10; ++i) {
            const QString id = QStringLiteral("P%1x%2").arg(round).arg(i);
            QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + files[i], fonts + "/" + id + "-Regular.ttf");
            InstalledFontEntry entry;
            entry.displayName = id;
            entry.source = FontInstallSource::local;
            entry.files.regular = id + "-Regular.ttf";
            entry.installedAt = QDateTime::currentDateTimeUtc();
            manifest.installed.set(id, entry);
        }
        ++round;
        const long before = rssKb();
        state.ResumeTiming();
        for (const auto& [id, entry] : manifest.installed.entries())
            await(FontRuntimeLoader::ensureLoaded(documents, entry.files, id));
        state.PauseTiming();
        rssDelta = (rssKb() - before) / 1024.0;
        state.ResumeTiming();
    }
    state.counters["rss_delta_mb"] = rssDelta;
}
BENCHMARK(BM_Preload10Fonts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The font database is filled once per process on first use; not a cost of an install.
    QFontDatabase::families();
    QTemporaryDir work;
    g_work = &work;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
