// Theme downloads and the theme index, against peers on 127.0.0.1.
#include "platform/app_error.h"
#include "services/publish/theme_expression.h"
#include "services/publish/theme_index_service.h"
#include "services/publish/theme_install_resolver.h"
#include "support/hostile_answers.h"
#include "support/loopback_http_server.h"
#include "support/loopback_server.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace testing_support;
using ::testing::HasSubstr;

namespace {

QString errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return {};
}

QStringList cacheFiles(const QString& documents) {
    return QDir(ThemePaths::cacheThemesDir(documents)).entryList(QDir::Files | QDir::Hidden);
}

TEST(ThemeDownload, DownloadsOnceAndLeavesNoPartialFile) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/ok/theme.zip")
            res.set_content("PK-zip-bytes", "application/zip");
        else if (req.path == "/big/theme.zip")
            res.set_content(std::string(4096, 'x'), "application/zip");
        else
            res.status = 404;
    });
    const QString documents = makeTempDir();
    ThemeInstallResolver::Limits limits;
    limits.maxBytes = 1024;
    ThemeInstallResolver resolver([documents] { return documents; }, limits);
    const QString ok = QString::fromStdString(server.base()) + "/ok/theme.zip";

    const ThemeInstallParams params = runTask(resolver.resolveForPreview(ok));
    ASSERT_TRUE(params.localZipPath);
    QFile file(*params.localZipPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "PK-zip-bytes");
    runTask(resolver.resolveForPreview(ok));
    EXPECT_EQ(server.paths().size(), 1u) << "a cached zip is reused";

    // An empty cache file is fetched again; clearing the cache makes the next one fetch too.
    QFile::resize(*params.localZipPath, 0);
    runTask(resolver.resolveForPreview(ok));
    EXPECT_EQ(server.paths().size(), 2u);
    runTask(resolver.clearUrlThemeCacheIfNeeded(ok));
    EXPECT_FALSE(QFileInfo::exists(*params.localZipPath));

    const QString missing = QString::fromStdString(server.base()) + "/missing/theme.zip";
    EXPECT_EQ(errorOf([&] { runTask(resolver.resolveForPreview(missing)); }),
              QStringLiteral("StateError: HTTP 404 when downloading theme"));
    const QString big = QString::fromStdString(server.base()) + "/big/theme.zip";
    EXPECT_THAT(errorOf([&] { runTask(resolver.resolveForPreview(big)); }).toStdString(),
                HasSubstr("larger than"));
    EXPECT_TRUE(cacheFiles(documents).isEmpty()) << cacheFiles(documents).join(", ").toStdString();
}

TEST(ThemeDownload, APeerThatNeverAnswersHitsTheLimit) {
    LoopbackServer silent([&](const httplib::Request&, httplib::Response& res) {
        silent.waitForRelease();
        res.status = 500;
    });
    const QString documents = makeTempDir();
    ThemeInstallResolver::Limits limits;
    limits.connectTimeoutMs = 300;
    ThemeInstallResolver resolver([documents] { return documents; }, limits);
    const QString url = QString::fromStdString(silent.base()) + "/t.zip";
    EXPECT_THAT(errorOf([&] { runTask(resolver.resolveForPreview(url)); }).toStdString(),
                HasSubstr("no answer"));
    silent.releaseSilence();
    EXPECT_TRUE(cacheFiles(documents).isEmpty());
}

TEST(ThemeDownload, ResolvingNamesWhatIsWrong) {
    const QString documents = makeTempDir();
    ThemeInstallResolver resolver([documents] { return documents; }, {});
    EXPECT_EQ(runTask(resolver.resolveForPreview(QStringLiteral("sitrox/ink"))).localZipPath,
              std::nullopt);
    EXPECT_EQ(errorOf([&] { runTask(resolver.resolveForPreview(QStringLiteral(" "))); }),
              QStringLiteral("StateError: theme expression is empty"));
    EXPECT_EQ(errorOf([&] { runTask(resolver.resolveForPreview(QStringLiteral("a b"))); }),
              QStringLiteral("StateError: invalid theme expression: a b"));
    EXPECT_EQ(errorOf([&] { runTask(resolver.resolveForPreview(QStringLiteral("gone.zip"))); }),
              QStringLiteral("StateError: local theme zip not found: gone.zip"));
}

const char* const kIndex = R"({"themes":[
  {"name":"paper","owner":"sitrox","version":"1.0.0","description":"Quiet","cover":null,
   "demo":"https://demo.test/","screenshots":["a"],"download_urls":null},
  {"name":"ink","owner":"sitrox","version":"2.0.0"}]})";

ThemeIndexService::Options mirrors(QStringList urls, int timeoutMs = 15000) {
    ThemeIndexService::Options options;
    options.indexUrls = std::move(urls);
    options.indexTimeoutMs = timeoutMs;
    return options;
}

QString indexAt(const LoopbackServer& server) {
    return QString::fromStdString(server.base()) + "/themes/sitrox-publish-themes.json";
}

TEST(ThemeIndex, MirrorsAreTriedInOrder) {
    LoopbackServer good([](const httplib::Request&, httplib::Response& res) {
        res.set_content(kIndex, "application/json");
    });
    LoopbackServer notFound(
        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    const QString closed = QStringLiteral("http://127.0.0.1:%1/themes/sitrox-publish-themes.json")
                               .arg(LoopbackServer::closedPort());

    ThemeIndexService first(mirrors({closed, indexAt(good)}));
    const QList<SitroxTheme> themes = runTask(first.loadThemes());
    ASSERT_EQ(themes.size(), 2);
    EXPECT_EQ(themes[0].ownerSlashName(), QStringLiteral("sitrox/paper"));
    EXPECT_EQ(themes[0].demo, QStringLiteral("https://demo.test/"));
    EXPECT_EQ(themes[0].screenshots, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(themes[0].downloadUrls.isEmpty());
    EXPECT_EQ(good.paths(), std::vector<std::string>{"/themes/sitrox-publish-themes.json"});

    ThemeIndexService second(mirrors({indexAt(notFound), indexAt(good)}));
    EXPECT_EQ(runTask(second.loadThemes()).size(), 2);

    ThemeIndexService none(mirrors({closed, indexAt(notFound)}));
    EXPECT_EQ(errorOf([&] { runTask(none.loadThemes()); }), QStringLiteral("StateError: HTTP 404"));
}

TEST(ThemeIndex, ASilentMirrorHitsTheLimitAndTheNextAnswers) {
    LoopbackServer good([](const httplib::Request&, httplib::Response& res) {
        res.set_content(kIndex, "application/json");
    });
    LoopbackServer silent([&](const httplib::Request&, httplib::Response& res) {
        silent.waitForRelease();
        res.status = 500;
    });
    ThemeIndexService service(mirrors({indexAt(silent), indexAt(good)}, 300));
    EXPECT_EQ(runTask(service.loadThemes()).size(), 2);
    silent.releaseSilence();
}

TEST(ThemeIndex, ADocumentWithOneBadEntryFailsWhole) {
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"no version", R"({"themes":[{"name":"a","owner":"b"}]})"},
        {"a number for a name", R"({"themes":[{"name":1,"owner":"b","version":"1"}]})"},
        {"themes not a list", R"({"themes":{}})"},
        {"an entry not an object", R"({"themes":["a"]})"},
        {"screenshots not a list",
         R"({"themes":[{"name":"a","owner":"b","version":"1","screenshots":"x"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const httplib::Request&, httplib::Response& res) {
            res.set_content(c.body, "application/json");
        });
        ThemeIndexService service(mirrors({indexAt(server)}));
        EXPECT_THAT(errorOf([&] { runTask(service.loadThemes()); }).toStdString(),
                    HasSubstr("FormatError"));
    }
    // Written back, an entry keeps its keys.
    const SitroxTheme theme = SitroxTheme::fromJson(
        QJsonDocument::fromJson(R"({"name":"a","owner":"b","version":"1","download_urls":["u"]})")
            .object());
    EXPECT_EQ(SitroxTheme::fromJson(theme.toJson()), theme);
}

TEST(ThemeIndex, WithoutMirrorsTheBuiltInThemesAreListed) {
    ThemeIndexService service(mirrors({}));
    QStringList names;
    for (const SitroxTheme& theme : runTask(service.loadThemes()))
        names << theme.ownerSlashName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("sitrox/paper"), QStringLiteral("sitrox/ink")}));
}

TEST(ThemeIndex, CoversAreCappedAndOnlyFromTheWeb) {
    LoopbackServer server([](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(req.path == "/big.png" ? 3000 : 100, 'x'), "image/png");
    });
    ThemeIndexService::Options options;
    options.maxCoverBytes = 2000;
    ThemeIndexService service(options);
    EXPECT_EQ(
        runTask(service.loadCover(QString::fromStdString(server.base()) + "/small.png")).size(),
        100);
    EXPECT_THAT(errorOf([&] {
                    runTask(service.loadCover(QString::fromStdString(server.base()) + "/big.png"));
                }).toStdString(),
                HasSubstr("larger than"));
    EXPECT_THAT(errorOf([&] {
                    runTask(service.loadCover(QStringLiteral("file:///etc/passwd")));
                }).toStdString(),
                HasSubstr("not a web address"));
}

// Answers of a peer that would hold the client: each is left at its bound, and neither a theme
// zip nor a host the peer names is taken from it.
struct HostileAnswer {
    const char* what;
    std::function<void(httplib::Response&)> answer;
    const char* error;
};

std::vector<HostileAnswer> hostileAnswers(LoopbackHttpServer& peer, const std::string& elsewhere,
                                          const std::string& padded,
                                          std::shared_ptr<std::atomic<size_t>> sent) {
    const hostile::Stopping stopping = [&peer] { return peer.isStopping(); };
    return {
        {"endless", [=](httplib::Response& r) { hostile::endlessBody(r, stopping, sent); },
         "larger than"},
        {"trickling", [=](httplib::Response& r) { hostile::tricklingBody(r, 20, stopping); },
         "within"},
        {"over the cap", [=](httplib::Response& r) { r.set_content(padded, "application/json"); },
         "larger than"},
        {"redirected to another host",
         [=](httplib::Response& r) { hostile::redirectTo(r, elsewhere); }, "redirect"},
    };
}

TEST(ThemeHostilePeer, TheIndexIsLeftAtItsBoundsAndTheNextMirrorServes) {
    LoopbackHttpServer hostilePeer, good, elsewhere;
    const std::string path = "/themes/sitrox-publish-themes.json";
    good.serve("GET", path, 200, kIndex);
    elsewhere.serve("GET", path, 200, kIndex);
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    // A valid index padded past 1 MiB.
    const std::string padded = R"({"themes":[],"pad":")" + std::string(1024 * 1024, 'p') + R"("})";
    const std::string redirect = "http://localhost:" + std::to_string(elsewhere.port()) + path;
    ThemeIndexService service(mirrors({hostilePeer.baseUrl() + QString::fromStdString(path),
                                       good.baseUrl() + QString::fromStdString(path)},
                                      1500));
    for (const HostileAnswer& c : hostileAnswers(hostilePeer, redirect, padded, sent)) {
        SCOPED_TRACE(c.what);
        hostilePeer.on("GET", path,
                       [&c](const httplib::Request&, httplib::Response& r) { c.answer(r); });
        EXPECT_EQ(runTask(service.loadThemes()).size(), 2);
        ThemeIndexService alone(
            mirrors({hostilePeer.baseUrl() + QString::fromStdString(path)}, 1500));
        EXPECT_THAT(errorOf([&] { runTask(alone.loadThemes()); }).toStdString(),
                    HasSubstr(c.error));
    }
    // The endless index was left after its first MiB (and what the sockets buffer).
    EXPECT_LT(sent->load(), size_t(16 * 1024 * 1024));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(ThemeHostilePeer, ADownloadIsLeftAtItsBoundsAndLeavesNoFile) {
    LoopbackHttpServer hostilePeer, elsewhere;
    elsewhere.serve("GET", "/t.zip", 200, "PK-zip-bytes", "application/zip");
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    ThemeInstallResolver::Limits limits;
    limits.maxBytes = 256 * 1024;
    limits.idleTimeoutMs = 5000;
    limits.totalTimeoutMs = 1500;
    const std::string padded(limits.maxBytes + 1, 'z');
    const std::string redirect = "http://localhost:" + std::to_string(elsewhere.port()) + "/t.zip";
    const QString documents = makeTempDir();
    ThemeInstallResolver resolver([documents] { return documents; }, limits);
    const QString url = hostilePeer.baseUrl() + QStringLiteral("/t.zip");
    for (const HostileAnswer& c : hostileAnswers(hostilePeer, redirect, padded, sent)) {
        SCOPED_TRACE(c.what);
        hostilePeer.on("GET", "/t.zip",
                       [&c](const httplib::Request&, httplib::Response& r) { c.answer(r); });
        EXPECT_THAT(errorOf([&] { runTask(resolver.resolveForPreview(url)); }).toStdString(),
                    HasSubstr(c.error));
        EXPECT_TRUE(cacheFiles(documents).isEmpty())
            << cacheFiles(documents).join(", ").toStdString();
    }
    EXPECT_LT(sent->load(), size_t(16 * 1024 * 1024));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(ThemeHostilePeer, ACoverIsNotTakenFromARedirect) {
    LoopbackHttpServer hostilePeer, elsewhere;
    elsewhere.serve("GET", "/c.png", 200, "png", "image/png");
    hostilePeer.on("GET", "/c.png", [&](const httplib::Request&, httplib::Response& r) {
        hostile::redirectTo(r, "http://localhost:" + std::to_string(elsewhere.port()) + "/c.png");
    });
    ThemeIndexService service(ThemeIndexService::Options{});
    EXPECT_THAT(errorOf([&] {
                    runTask(service.loadCover(hostilePeer.baseUrl() + "/c.png"));
                }).toStdString(),
                HasSubstr("redirect"));
    EXPECT_TRUE(elsewhere.requests().empty());
}

} // namespace
