// The manifest and the package against hostile package hosts made by the test: answers that never
// end, that trickle, that are larger than declared, and redirects to another host.
#include "update/latest_meta_fetcher.h"
#include "update/package_downloader.h"

#include "support/hostile_answers.h"
#include "support/loopback_http_server.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

using testing_support::LoopbackHttpServer;
using testing_support::runTask;
namespace hostile = testing_support::hostile;

const std::string kManifestPath = "/app-pkgs/linux/latest.json";
const std::string kPackagePath = "/pkgs/tulm-note_2.0.0_amd64.deb";
const std::string kManifest =
    R"({"version":"2.0.0","build_number":20,"artifact_setup_download_url":)"
    R"("http://127.0.0.1/x.deb","artifact_setup_size":5})";

// The server member plays the package host the client is pointed at, while elsewhere is the second
// host that redirects name and that must never be asked. A test may change the download limits
// before calling download(), because settings() reads the fields afresh on each call.
class UpdateTransfersTest : public ::testing::Test {
protected:
    UpdateSettings settings() const {
        UpdateSettings s;
        s.baseUrl = server.baseUrl();
        s.allowLoopbackHttp = true;
        // The capture copies the directory, so the callback works without the fixture.
        s.updateCacheDir = [dir = cacheDir] { return dir; };
        s.variant = [] { return DistributionVariant::setup; };
        // Small enough that a trickling peer ends the test soon.
        s.metaTotalTimeoutMs = 1500;
        s.downloadTotalTimeoutMs = downloadTotalMs;
        // When this is unset the default idle limit stays in force. At 60,000 ms it lies far
        // beyond the 1500 ms total, so in those tests the total limit ends a slow download first.
        if (downloadIdleMs)
            s.downloadIdleTimeoutMs = *downloadIdleMs;
        // This is 1,048,576 bytes, the number that appears in the error text when a download names
        // no size of its own.
        s.maxPackageBytes = 1024 * 1024;
        return s;
    }
    // A refused answer comes back as an empty optional, not as an exception, which is why the
    // tests can check the result directly.
    std::optional<LatestRelease> fetchManifest() {
        LatestMetaFetcher fetcher(settings());
        return runTask(fetcher.fetch(server.baseUrl(), std::nullopt, AppUpdateTrigger::manual));
    }
    // The error text of a failed download, or "downloaded".
    QString download(std::optional<qint64> size) {
        PackageDownloader downloader(settings());
        try {
            // A failed task throws out of runTask, so the return below is reached only when the
            // whole download succeeded.
            runTask(downloader.downloadToAppUpdateCache(
                server.baseUrl() + QString::fromStdString(kPackagePath), {}, {}, size));
            return QStringLiteral("downloaded");
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    }
    // Hidden files are listed too, so a partial file under a dotted name would also count as left
    // behind. A cache folder that does not exist gives an empty list.
    QStringList cacheFiles() const { return QDir(cacheDir).entryList(QDir::Files | QDir::Hidden); }
    // Any kind other than the three named ones falls through to the redirect, so a misspelt kind
    // would quietly test the wrong thing. The handler reads the port of elsewhere and the counter
    // when a request arrives, through the fixture pointer.
    void serveHostile(const std::string& path, const std::string& kind) {
        server.on(
            "GET", path, [this, kind, path](const httplib::Request&, httplib::Response& response) {
                // A body that never ends by itself needs this check to notice that the server is
                // stopping; otherwise its handler could keep running.
                const hostile::Stopping stopping = [this] { return server.isStopping(); };
                if (kind == "endless")
                    hostile::endlessBody(response, stopping, sent);
                else if (kind == "silent")
                    hostile::silentBody(response, stopping);
                else if (kind == "trickle")
                    hostile::tricklingBody(response, 20, stopping);
                else
                    hostile::redirectTo(
                        response, "http://localhost:" + std::to_string(elsewhere.port()) + path);
            });
    }

    int downloadTotalMs = 1500;
    std::optional<int> downloadIdleMs;
    QString cacheDir = QDir(testing_support::makeTempDir(QStringLiteral("update")))
                           .filePath(QStringLiteral("cache/app_update"));
    // What the endless answers got the client to take: far less than a reader without a cap.
    std::shared_ptr<std::atomic<size_t>> sent = std::make_shared<std::atomic<size_t>>(0);
    // Members are destroyed in reverse order, so this server goes before the counter that its
    // handlers use.
    LoopbackHttpServer server;
    LoopbackHttpServer elsewhere;
};

// The socket buffers between the peer and the client hold a few MiB at most.
constexpr size_t kTakenAtMost = 16 * 1024 * 1024;

TEST_F(UpdateTransfersTest, AHostileManifestGivesNoRelease) {
    // The second host holds a perfectly good manifest. Following the redirect would therefore
    // yield a release and leave a request here, and both checks below would fail.
    elsewhere.serve("GET", kManifestPath, 200, kManifest);
    // A valid manifest padded past 64 KiB.
    const std::string padded = kManifest.substr(0, kManifest.size() - 1) + R"(,"release_notes":")" +
                               std::string(64 * 1024, 'n') + R"("})";
    struct Case {
        const char* what;
        std::function<void()> serve;
    };
    // The padded manifest is still valid JSON: its closing brace is cut off and put back after a
    // release note of 65,536 characters. Size is thus the only ground for refusing it.
    const Case cases[] = {
        {"endless", [&] { serveHostile(kManifestPath, "endless"); }},
        {"trickle", [&] { serveHostile(kManifestPath, "trickle"); }},
        {"redirect", [&] { serveHostile(kManifestPath, "redirect"); }},
        {"over 64 KiB", [&] { server.serve("GET", kManifestPath, 200, padded); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so each must register its answer right before the fetch that
        // is meant to receive it.
        c.serve();
        EXPECT_FALSE(fetchManifest());
    }
    EXPECT_LT(sent->load(), kTakenAtMost);
    EXPECT_TRUE(elsewhere.requests().empty());

    // A plain manifest under the same settings is accepted, which shows that the refusals above
    // came from the answers and not from the setup.
    server.serve("GET", kManifestPath, 200, kManifest);
    const std::optional<LatestRelease> release = fetchManifest();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->manifest.version, QStringLiteral("2.0.0"));
    // The setup variant chosen in settings() selects the artifact_setup fields, whose size is 5.
    EXPECT_EQ(release->artifact->sizeBytes, 5);
}

TEST_F(UpdateTransfersTest, APackageBeyondItsSizeFailsAndLeavesNoFile) {
    elsewhere.serve("GET", kPackagePath, 200, "abcde");
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::optional<qint64> size;
        const char* error;
    };
    // The size named by the caller is the cap, and the package maximum takes over when none is
    // named. With 5 named, the sixth byte of "abcdef" is already too much. The redirect must fail
    // by naming the other host, and the trickle by running out of total time.
    const Case cases[] = {
        {"one byte more than named", [&] { server.serve("GET", kPackagePath, 200, "abcdef"); }, 5,
         "answer larger than 5 bytes"},
        {"endless, size named", [&] { serveHostile(kPackagePath, "endless"); }, 5000,
         "answer larger than 5000 bytes"},
        {"endless, no size", [&] { serveHostile(kPackagePath, "endless"); }, std::nullopt,
         "answer larger than 1048576 bytes"},
        {"trickle", [&] { serveHostile(kPackagePath, "trickle"); }, 5000,
         "request not finished within 1500 ms"},
        {"redirect", [&] { serveHostile(kPackagePath, "redirect"); }, 5, "redirect to localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        const QString error = download(c.size);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // Looking after each case pins a leftover file on the case that made it.
        EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u',').toStdString();
    }
    // Two endless cases add to the same counter, which is not reset between them, so the bound is
    // doubled to 32 MiB.
    EXPECT_LT(sent->load(), 2 * kTakenAtMost);
    EXPECT_TRUE(elsewhere.requests().empty());

    server.serve("GET", kPackagePath, 200, "abcde");
    // Five bytes with 5 named is accepted, so the cap is inclusive. The cached file takes its name
    // from the last part of the URL.
    EXPECT_EQ(download(5), QStringLiteral("downloaded"));
    EXPECT_EQ(cacheFiles(), QStringList{QStringLiteral("tulm-note_2.0.0_amd64.deb")});
}

TEST_F(UpdateTransfersTest, APackageHostSilentAfterItsHeadersIsLeftAtTheIdleLimit) {
    // A fresh object is checked because the fixture replaces this limit further down.
    EXPECT_EQ(UpdateSettings().downloadIdleTimeoutMs, 60'000);
    // Far from the whole download's limit: only the silence can end it.
    downloadTotalMs = 60'000;
    downloadIdleMs = 400;
    serveHostile(kPackagePath, "silent");
    QElapsedTimer clock;
    clock.start();
    const QString error = download(5000);
    EXPECT_TRUE(error.contains(QLatin1String("no data for 400 ms"))) << error.toStdString();
    // The bound leaves a slow machine plenty of room above 400 ms, yet stays well under the 60,000
    // ms total.
    EXPECT_LT(clock.elapsed(), 20'000);
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u',').toStdString();
}

} // namespace
