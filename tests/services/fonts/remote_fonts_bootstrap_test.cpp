#include "services/fonts/remote_fonts_bootstrap.h"

#include "services/fonts/font_file_fixtures.h"
#include "services/fonts/font_paths.h"
#include "support/loopback_http_server.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <zip.h>

namespace {

using testing_support::LoopbackHttpServer;
using testing_support::runTask;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void touch(const QString& path, const QByteArray& bytes = "font") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList folderFiles(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

InstalledFontEntry entry(FontInstallSource source, QStringList files, std::optional<QString> version = {},
                         bool isProtected = false) {
    InstalledFontEntry e;
    e.displayName = files.value(0);
    e.source = source;
    e.version = version;
    e.isProtected = isProtected;
    e.files.regular = files.value(0);
    if (files.size() > 1)
        e.files.bold = files.value(1);
    e.installedAt = QDateTime::fromString("2026-01-01T00:00:00.000Z", Qt::ISODateWithMs);
    return e;
}

class UserFontsScannerTest : public ::testing::Test {
protected:
    QString fonts() const { return FontPaths::userFontsDir(documents); }
    QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    FontManifestService manifests;
    UserFontsScanner scanner{&manifests};
};

TEST_F(UserFontsScannerTest, LooseFilesBecomeLocalEntries) {
    touch(fonts() + "/Sample-Regular.ttf");
    touch(fonts() + "/Sample-Bold.ttf");
    touch(fonts() + "/Lone.ttf");
    touch(fonts() + "/Only-Bold.ttf");
    touch(fonts() + "/Slanted-Italic.ttf");
    touch(fonts() + "/notes.txt");
    const UserFontsScanResult result = scanner.scanAndUpdateManifest(documents);
    EXPECT_EQ(result.manifest.installed.size(), 4);
    const InstalledFontEntry* sample = result.manifest.installed.find("Sample");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->displayName, "Sample");
    EXPECT_EQ(sample->source, FontInstallSource::local);
    EXPECT_EQ(sample->files.regular, "Sample-Regular.ttf");
    EXPECT_EQ(sample->files.bold, "Sample-Bold.ttf");
    EXPECT_TRUE(result.manifest.installed.contains("Lone.ttf"));
    // A font without a regular face is listed too, its one face standing in for it.
    const InstalledFontEntry* slanted = result.manifest.installed.find("Slanted");
    ASSERT_TRUE(slanted);
    EXPECT_EQ(slanted->files.regular, "Slanted-Italic.ttf");
    EXPECT_EQ(slanted->files.italic, "Slanted-Italic.ttf");
    ASSERT_TRUE(result.manifest.installed.find("Only"));
    EXPECT_EQ(result.manifest.installed.find("Only")->files.regular, "Only-Bold.ttf");
    EXPECT_EQ(result.discoveredFontIds, (QSet<QString>{"Sample", "Lone.ttf", "Only", "Slanted"}));
    EXPECT_EQ(manifests.read(documents), result.manifest);

    // Nothing changed: the file is not written again.
    const QDateTime written = QFileInfo(FontPaths::manifestFile(documents)).lastModified();
    {
        QFile manifest(FontPaths::manifestFile(documents));
        ASSERT_TRUE(manifest.open(QIODevice::ReadWrite));
        ASSERT_TRUE(manifest.setFileTime(written.addSecs(-60), QFileDevice::FileModificationTime));
    }
    scanner.scanAndUpdateManifest(documents);
    EXPECT_EQ(QFileInfo(FontPaths::manifestFile(documents)).lastModified(), written.addSecs(-60));
}

TEST_F(UserFontsScannerTest, DownloadedFilesAndCollectionLeftovers) {
    manifests.write(documents, FontManifestService::upsertInstalled(
                                   {}, "Dl", entry(FontInstallSource::remote, {"Dl-Regular.ttf"}, "1")));
    touch(fonts() + "/Dl-Regular.ttf");
    touch(fonts() + "/Coll.ttc");
    // With a usable index that does not list it, a lone collection is not added.
    touch(FontPaths::remoteIndexCacheFile(documents),
          R"({"items":[{"name":"Dl","id":"Dl","sha256":"0","size":1}]})");
    UserFontsScanResult result = scanner.scanAndUpdateManifest(documents);
    EXPECT_EQ(result.manifest.installed.keys(), QStringList{"Dl"});
    // Without one it is added.
    QFile::remove(FontPaths::remoteIndexCacheFile(documents));
    result = scanner.scanAndUpdateManifest(documents);
    EXPECT_EQ(result.manifest.installed.keys(), (QStringList{"Dl", "Coll.ttc"}));
    EXPECT_EQ(result.manifest.installed.find("Dl")->source, FontInstallSource::remote);
}

class RemoteFontsBootstrapTest : public ::testing::Test {
protected:
    // A real font for each version: an archive's files must open as fonts.
    static QByteArray fontOfVersion(const QString& version) {
        return font_fixtures::dejaVu(version == "2" ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    }
    void serveIndex(const QString& itemsJson) {
        server.serve("GET", "/fonts/fonts-index.json", 200,
                     (QStringLiteral(R"({"items":[)") + itemsJson + "]}").toStdString());
    }
    // With `padding`, the font file carries that many zero bytes after it: a small archive
    // that unpacks to far more than the index lists.
    QString zipItem(const QString& id, const QString& version, bool preinstall, int padding = 0) {
        const QString path = testing_support::makeTempDir(QStringLiteral("zip")) + "/a.zip";
        int error = 0;
        zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        const QByteArray bytes = fontOfVersion(version) + QByteArray(padding, '\0');
        const std::string name = (id + "-Regular.ttf").toStdString();
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.constData(), bytes.size(), 0), 0);
        zip_close(archive);
        const QByteArray zip = readFile(path);
        largestZip = std::max<qint64>(largestZip, zip.size());
        const std::string route = ("/" + id + version + ".zip").toStdString();
        server.serve("GET", route, 200, zip.toStdString(), "application/zip");
        return QStringLiteral(R"({"name":"%1","id":"%1","version":"%2","preinstall":%3,)"
                              R"("sha256":"%4","size":%5,"zip":"%6"})")
            .arg(id, version, preinstall ? "true" : "false",
                 QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()))
            .arg(zip.size())
            .arg(server.baseUrl() + QString::fromStdString(route));
    }
    void sync(FontPreinstallLimits limits = {}) {
        FontStoreConfig config;
        config.preinstall = std::move(limits);
        config.indexMirrorUrls = {server.baseUrl() + "/fonts/fonts-index.json"};
        RemoteFontsBootstrap bootstrap(&client, config);
        runTask(bootstrap.run(documents));
    }
    QString fonts() const { return FontPaths::userFontsDir(documents); }

    QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    qint64 largestZip = 0;
    LoopbackHttpServer server;
    QNetworkAccessManager client;
    FontManifestService manifests;
};

TEST_F(RemoteFontsBootstrapTest, PreinstallsUpdatesAndProtects) {
    // A healthy, local, unprotected copy of a preinstalled font is only marked protected.
    touch(fonts() + "/Loc-Regular.ttf");
    manifests.write(documents, FontManifestService::upsertInstalled(
                                   {}, "Loc", entry(FontInstallSource::local, {"Loc-Regular.ttf"})));
    serveIndex(zipItem("Pre", "1", true) + "," + zipItem("Loc", "1", true));
    sync();
    FontManifest manifest = manifests.read(documents);
    ASSERT_TRUE(manifest.installed.contains("Pre"));
    EXPECT_TRUE(manifest.installed.find("Pre")->isProtected);
    EXPECT_EQ(readFile(fonts() + "/Pre-Regular.ttf"), fontOfVersion("1"));
    EXPECT_TRUE(manifest.installed.find("Loc")->isProtected);
    EXPECT_EQ(manifest.installed.find("Loc")->source, FontInstallSource::local);
    EXPECT_EQ(readFile(fonts() + "/Loc-Regular.ttf"), "font");

    // A new version in the index is installed once.
    serveIndex(zipItem("Pre", "2", true) + "," + zipItem("Loc", "1", true));
    sync();
    manifest = manifests.read(documents);
    EXPECT_EQ(manifest.installed.find("Pre")->version, "2");
    EXPECT_EQ(readFile(fonts() + "/Pre-Regular.ttf"), fontOfVersion("2"));
    int zipGets = 0;
    for (const auto& r : server.requests())
        zipGets += r.path == "/Pre2.zip" ? 1 : 0;
    EXPECT_EQ(zipGets, 1);
}

// A mirror's index may list any number of preinstalled fonts: without a click the sync takes
// a few, within a total size, and leaves room on the disk.
TEST_F(RemoteFontsBootstrapTest, PreinstallingKeepsToItsCountSizeAndFreeSpace) {
    const auto installed = [&] {
        QStringList ids;
        const FontManifest manifest = manifests.read(documents);
        for (const QString& id : manifest.installed.keys())
            ids << id;
        ids.sort();
        return ids;
    };
    const QString items = zipItem("A", "1", true) + "," + zipItem("B", "1", true) + "," +
                          zipItem("C", "1", true) + "," + zipItem("D", "1", true);
    const qint64 fontBytes = fontOfVersion("1").size();
    struct Case {
        const char* what;
        std::function<void(FontPreinstallLimits&)> limit;
        QStringList expected;
    } cases[] = {
        {"at most two fonts", [](FontPreinstallLimits& l) { l.maxFonts = 2; }, {"A", "B"}},
        {"at most what three fonts take on disk",
         [&](FontPreinstallLimits& l) { l.maxTotalBytes = 3 * fontBytes + fontBytes / 2; },
         {"A", "B", "C"}},
        {"room for one font and the margin",
         [](FontPreinstallLimits& l) {
             l.freeSpaceMargin = 10 * 1024 * 1024;
             auto calls = std::make_shared<int>(0);
             l.freeBytes = [calls](const QString&) -> qint64 {
                 return ++*calls == 1 ? qint64(64) * 1024 * 1024 : qint64(10) * 1024 * 1024 + 1024;
             };
         },
         {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        documents = testing_support::makeTempDir(QStringLiteral("docs"));
        serveIndex(items);
        FontPreinstallLimits limits;
        c.limit(limits);
        sync(limits);
        EXPECT_EQ(installed(), c.expected);
    }
}

TEST_F(RemoteFontsBootstrapTest, PaddedArchivesWriteNoMoreThanTheTotalAcrossRuns) {
    // Each archive is listed (and is) small, but unpacks to megabytes; counting the listed sizes
    // let every start write more.
    constexpr int kPadding = 3 * 1024 * 1024;
    QString items;
    for (const char* id : {"A", "B", "C", "D", "E", "F"})
        items += (items.isEmpty() ? "" : ",") + zipItem(id, "1", true, kPadding);
    ASSERT_LT(largestZip * 6, qint64(kPadding));
    const qint64 fontBytes = fontOfVersion("1").size() + kPadding;
    const auto folderBytes = [&] {
        qint64 total = 0;
        for (const QFileInfo& file : QDir(fonts()).entryInfoList(QDir::Files))
            total += file.size();
        return total;
    };
    FontPreinstallLimits limits;
    limits.maxTotalBytes = 2 * fontBytes + fontBytes / 2;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        serveIndex(items);
        sync(limits);
        EXPECT_LE(folderBytes(), limits.maxTotalBytes + 64 * 1024) << "the manifest aside";
        EXPECT_EQ(manifests.read(documents).installed.keys(), (QStringList{"A", "B"}));
    }
    // Nothing is left behind in the temporary folder either.
    EXPECT_TRUE(QDir(FontPaths::installTempDir(documents))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(RemoteFontsBootstrapTest, PruneDeletesOnlyTheRemovedFontsRecordedFiles) {
    FontManifest manifest;
    manifest = FontManifestService::upsertInstalled(
        manifest, "Old", entry(FontInstallSource::remote, {"Old-Regular.ttf", "Old-Bold.ttf"}, "1", true));
    manifest = FontManifestService::upsertInstalled(
        manifest, "Mine", entry(FontInstallSource::local, {"Mine-Regular.ttf"}));
    manifests.write(documents, manifest);
    for (const char* name : {"Old-Regular.ttf", "Old-Bold.ttf", "Old-Light.ttf", "Mine-Regular.ttf"})
        touch(fonts() + "/" + name);
    serveIndex(zipItem("Other", "1", false));
    sync();
    manifest = manifests.read(documents);
    EXPECT_FALSE(manifest.installed.contains("Old"));
    EXPECT_TRUE(manifest.installed.contains("Mine"));
    // The user's loose file of the same prefix stays (and comes back as a local font).
    EXPECT_EQ(folderFiles(fonts()), (QStringList{"Mine-Regular.ttf", "Old-Light.ttf", "manifest.json"}));

    // An index that cannot be reached prunes nothing.
    manifests.write(documents, FontManifestService::upsertInstalled(
                                   manifest, "Kept", entry(FontInstallSource::remote, {"Kept-Regular.ttf"}, "1")));
    touch(fonts() + "/Kept-Regular.ttf");
    QFile::remove(FontPaths::remoteIndexCacheFile(documents));
    server.serve("GET", "/fonts/fonts-index.json", 503, "");
    sync();
    EXPECT_TRUE(manifests.read(documents).installed.contains("Kept"));
}

TEST(RemoteFontsBackgroundSync, OneRunAtATime) {
    const QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    FontStoreConfig::setCurrent({});
    int done = 0;
    auto a = [&]() -> QCoro::Task<void> {
        co_await RemoteFontsBackgroundSync::schedule(documents);
        ++done;
    };
    auto first = a();
    EXPECT_TRUE(RemoteFontsBackgroundSync::isRunning());
    auto second = a();
    ASSERT_TRUE(testing_support::waitUntil([&] { return done == 2; }, 20000));
    EXPECT_FALSE(RemoteFontsBackgroundSync::isRunning());
    // A later call starts a new run.
    auto third = a();
    EXPECT_TRUE(RemoteFontsBackgroundSync::isRunning());
    ASSERT_TRUE(testing_support::waitUntil([&] { return done == 3; }, 20000));
}

// Quitting joins the sync's thread. A mirror that never answers once kept it running past the
// application's end, for as long as the index's timeouts allowed.
TEST(RemoteFontsBackgroundSync, StoppingEndsARunHeldByASilentMirrorAtOnce) {
    LoopbackHttpServer server;
    server.on("GET", "/fonts/fonts-index.json", [&](const httplib::Request&, httplib::Response&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!server.isStopping() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    FontStoreConfig config;
    config.indexMirrorUrls = {server.baseUrl() + "/fonts/fonts-index.json"};
    FontStoreConfig::setCurrent(config);
    const QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await RemoteFontsBackgroundSync::schedule(documents);
        done = true;
    };
    auto running = run();
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.count("/fonts/fonts-index.json") > 1; },
                                           10000)); // its HEAD, then the GET that hangs

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(RemoteFontsBackgroundSync::stopAndWait(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(testing_support::waitUntil([&] { return done; }, 5000));
    FontStoreConfig::setCurrent({});
}

} // namespace
