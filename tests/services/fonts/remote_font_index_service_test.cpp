/*
 * Runs RemoteFontIndexService against loopback HTTP servers acting as mirrors, and checks which
 * requests it sends and what ends up in the cache. The fixture lists two mirrors in a fixed order
 * and keeps the index and its tag as two files in a temporary directory. A plain refresh asks for
 * the tag with HEAD and downloads with GET only if needed; a forced one goes straight to GET.
 * Tests seed the files, set the mirrors' answers, run one refresh, then compare the result kind,
 * the files and the recorded requests.
 */
#include "services/fonts/remote_font_index_service.h"

#include "services/fonts/font_paths.h"
#include "support/hostile_answers.h"
#include "support/loopback_http_server.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <memory>

namespace {

using Kind = RemoteIndexRefreshResult::Kind;
using testing_support::LoopbackHttpServer;
using testing_support::runTask;

const std::string kPath = "/fonts/fonts-index.json";
// The two indexes differ in name and id, so the cached text or the first item's id tells which one
// was stored.
const std::string kIndexA =
    R"({"items":[{"name":"A","id":"a","sha256":"00","size":1}]})";
const std::string kIndexB =
    R"({"items":[{"name":"B","id":"b","sha256":"00","size":1}]})";

// A file that cannot be opened reads as empty, so a missing cache fails a comparison with an index
// instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives GET and HEAD the same status and tag; an empty etag leaves the header out altogether. The
// handler runs after this function has returned, so it captures copies of the arguments.
void serveIndex(LoopbackHttpServer& server, int status, std::string body, std::string etag) {
    for (const char* method : {"GET", "HEAD"})
        server.on(method, kPath, [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            if (!etag.empty())
                response.set_header("ETag", etag);
            response.set_content(body, "application/json");
        });
}

int countMethod(const LoopbackHttpServer& server, const std::string& method) {
    int n = 0;
    for (const auto& r : server.requests())
        n += r.method == method ? 1 : 0;
    return n;
}

class RemoteFontIndexServiceTest : public ::testing::Test {
protected:
    // The first mirror is listed before the second, so a test can make the first one fail and
    // watch the service move on.
    RemoteFontIndexService service() {
        return RemoteFontIndexService(
            &m_client, {{first.baseUrl() + QString::fromStdString(kPath),
                         second.baseUrl() + QString::fromStdString(kPath)},
                        {5000, 5000}});
    }
    QString cacheFile() const { return FontPaths::remoteIndexCacheFile(documents); }
    QString tagFile() const { return FontPaths::remoteIndexEtagFile(documents); }
    void seedCache(const std::string& text, const QByteArray& tag) {
        writeAll(cacheFile(), QByteArray::fromStdString(text));
        writeAll(tagFile(), tag);
    }
    void SetUp() override {
        // The writeAll above does not create directories, so the cache directory has to exist
        // before a test seeds it.
        QDir().mkpath(FontPaths::cacheFontsDir(documents));
    }

    QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    // Gone before the servers: its open connections would hold their shutdown.
    QNetworkAccessManager m_client;
};

TEST_F(RemoteFontIndexServiceTest, ForcedRefreshDownloadsWithoutHead) {
    seedCache(kIndexA, "\"t1\"");
    // The mirror's tag equals the stored one, so a refresh that compared tags would skip. Forcing
    // has to download all the same.
    serveIndex(first, 200, kIndexB, "\"t1\"");
    auto s = service();
    EXPECT_EQ(runTask(s.refresh(documents, true)).kind, Kind::updated);
    EXPECT_EQ(countMethod(first, "HEAD"), 0);
    EXPECT_EQ(countMethod(first, "GET"), 1);
    EXPECT_EQ(readAll(cacheFile()), QByteArray::fromStdString(kIndexB));
    EXPECT_EQ(s.loadEffectiveIndex(documents).items.at(0).id, "b");
}

TEST_F(RemoteFontIndexServiceTest, SkipsByTagOnlyWhenTheCacheExists) {
    // The stored tag has blanks before it and a newline after it, yet must match the served "t1",
    // so the surrounding whitespace may not count. The first mirror answers HEAD with 404, so the
    // match comes from the second.
    seedCache(kIndexA, "  \"t1\"\n");
    first.serve("HEAD", kPath, 404, "");
    serveIndex(second, 200, kIndexB, "\"t1\"");
    auto s = service();
    EXPECT_EQ(runTask(s.refresh(documents)).kind, Kind::skippedByEtag);
    EXPECT_EQ(countMethod(first, "GET") + countMethod(second, "GET"), 0);
    EXPECT_EQ(readAll(cacheFile()), QByteArray::fromStdString(kIndexA));

    // The same tag without a cache file downloads; GET 404 on the first mirror moves on and
    // the tag file gets the second mirror's tag.
    QFile::remove(cacheFile());
    first.serve("GET", kPath, 404, "");
    serveIndex(second, 200, kIndexB, "\"t2\"");
    EXPECT_EQ(runTask(s.refresh(documents)).kind, Kind::updated);
    EXPECT_EQ(readAll(tagFile()), "\"t2\"");
    EXPECT_EQ(readAll(cacheFile()), QByteArray::fromStdString(kIndexB));
}

// A header name is the same in any letter case: whichever way a mirror spells it, the stored
// tag is recognised and nothing is downloaded.
TEST_F(RemoteFontIndexServiceTest, TheTagIsFoundWhateverTheCaseOfItsHeaderName) {
    for (const char* name : {"etag", "ETag", "Etag", "ETAG", "eTaG"}) {
        SCOPED_TRACE(name);
        // Each spelling gets a new mirror, so the GET count covers this round alone.
        LoopbackHttpServer mirror;
        seedCache(kIndexA, "\"t1\"");
        for (const char* method : {"GET", "HEAD"})
            mirror.on(method, kPath, [name](const httplib::Request&, httplib::Response& response) {
                response.status = 200;
                response.set_header(name, "\"t1\"");
                // The body is the other index, so a download would show as a changed cache file.
                response.set_content(kIndexB, "application/json");
            });
        // Gone before its mirror, as the fixture's client is before the fixture's mirrors.
        QNetworkAccessManager client;
        RemoteFontIndexService s(&client,
                                 {{mirror.baseUrl() + QString::fromStdString(kPath)}, {5000, 5000}});
        EXPECT_EQ(runTask(s.refresh(documents)).kind, Kind::skippedByEtag);
        EXPECT_EQ(countMethod(mirror, "GET"), 0);
        EXPECT_EQ(readAll(cacheFile()), QByteArray::fromStdString(kIndexA));
    }
}

TEST_F(RemoteFontIndexServiceTest, HeadWithoutTagDownloads) {
    seedCache(kIndexA, "\"t1\"");
    serveIndex(first, 200, kIndexB, "");
    auto s = service();
    // A HEAD answer without a tag settles the matter: the service downloads and does not ask the
    // second mirror for its tag.
    EXPECT_EQ(runTask(s.refresh(documents)).kind, Kind::updated);
    EXPECT_EQ(countMethod(first, "HEAD"), 1);
    EXPECT_EQ(countMethod(second, "HEAD"), 0);
    // Without a tag in the answer the old tag stays.
    EXPECT_EQ(readAll(tagFile()), "\"t1\"");
}

TEST_F(RemoteFontIndexServiceTest, RefusedDocumentsAndFailingMirrorsKeepTheCache) {
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    // The first five answers have status 200 and must be refused for their content. The last two
    // carry a valid index, so only their status can rule them out.
    const Case cases[] = {
        {"list body", 200, "[]"},
        {"item without sha256", 200, R"({"items":[{"name":"B","id":"b","size":1}]})"},
        {"unsafe id", 200, R"({"items":[{"name":"B","id":"../b","sha256":"0","size":1}]})"},
        {"not json", 200, "{"},
        {"empty body", 200, ""},
        {"server error", 503, kIndexB},
        {"not found", 404, kIndexB},
    };
    seedCache(kIndexA, "\"t1\"");
    auto s = service();
    for (const Case& c : cases) {
        // Both mirrors give the same bad answer, so neither can make up for the other. Their tag
        // "t9" must not reach the tag file, or a later refresh could skip on a tag that does not
        // belong to the cached index.
        serveIndex(first, c.status, c.body, "\"t9\"");
        serveIndex(second, c.status, c.body, "\"t9\"");
        EXPECT_EQ(runTask(s.refresh(documents, true)).kind, Kind::failedKeepCache) << c.what;
        EXPECT_EQ(readAll(cacheFile()), QByteArray::fromStdString(kIndexA)) << c.what;
        EXPECT_EQ(readAll(tagFile()), "\"t1\"") << c.what;
    }
    EXPECT_EQ(s.loadEffectiveIndex(documents).items.at(0).id, "a");

    // The mirrors still answer 404 from the last case. Without a cached index the same failure is
    // reported as failed, not failedKeepCache, and no cache file is created.
    QFile::remove(cacheFile());
    const RemoteIndexRefreshResult none = runTask(s.refresh(documents, true));
    EXPECT_EQ(none.kind, Kind::failed);
    EXPECT_EQ(none.message, QStringLiteral("no mirror answered and no index is cached"));
    EXPECT_FALSE(QFile::exists(cacheFile()));
}

TEST_F(RemoteFontIndexServiceTest, AHostileMirrorIsCutShortAndTheNextOneServes) {
    namespace hostile = testing_support::hostile;
    // Serves a valid index, so following the redirect would succeed and be noticed: the cache
    // would hold index A instead of B, and this server would have recorded a request.
    testing_support::LoopbackHttpServer elsewhere;
    elsewhere.serve("GET", kPath, 200, kIndexA);
    // Lets the long-running bodies find out that their server is shutting down.
    const hostile::Stopping stopping = [this] { return first.isStopping(); };
    // Shared with the handler on the server's side, which may still be counting when the refresh
    // has returned.
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    // A valid index padded past 1 MiB.
    const std::string padded = R"({"items":[],"pad":")" + std::string(1024 * 1024, 'p') + R"("})";
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
    };
    const Case cases[] = {
        {"endless", [&](httplib::Response& r) { hostile::endlessBody(r, stopping, sent); }},
        {"trickling", [&](httplib::Response& r) { hostile::tricklingBody(r, 20, stopping); }},
        {"over 1 MiB", [&](httplib::Response& r) { r.set_content(padded, "application/json"); }},
        {"redirected to another host",
         [&](httplib::Response& r) {
             hostile::redirectTo(r, "http://localhost:" + std::to_string(elsewhere.port()) + kPath);
         }},
    };
    serveIndex(second, 200, kIndexB, "\"t2\"");
    RemoteFontIndexService s(&m_client, {{first.baseUrl() + QString::fromStdString(kPath),
                                          second.baseUrl() + QString::fromStdString(kPath)},
                                         {5000, 5000, 1500}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the cache removed before each case, index B can only have come from the second
        // mirror in this round.
        QFile::remove(cacheFile());
        first.on("GET", kPath,
                 [&c](const httplib::Request&, httplib::Response& r) { c.answer(r); });
        EXPECT_EQ(runTask(s.refresh(documents, true)).kind, Kind::updated);
        EXPECT_EQ(readAll(cacheFile()), QByteArray::fromStdString(kIndexB));
    }
    // The endless index was left after its first MiB (and what the sockets buffer).
    EXPECT_LT(sent->load(), size_t(16 * 1024 * 1024));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(RemoteFontIndexServiceTest, ABrokenCacheReadsAsNoItems) {
    // Three states give the same empty list: no cache file, text that is not JSON, and valid JSON
    // that is an array instead of an object.
    auto s = service();
    EXPECT_TRUE(s.loadEffectiveIndex(documents).items.isEmpty());
    writeAll(cacheFile(), "{not json");
    EXPECT_TRUE(s.loadEffectiveIndex(documents).items.isEmpty());
    writeAll(cacheFile(), "[]");
    EXPECT_TRUE(s.loadEffectiveIndex(documents).items.isEmpty());
}

TEST(RemoteFontIndexServiceBuild, WithoutMirrorHostsThereIsNothingToAsk) {
    QNetworkAccessManager client;
    const QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    // The built-in mirror list is empty here and the new directory holds no cache, so the refresh
    // ends as failed.
    RemoteFontIndexService s(&client, {RemoteFontIndexService::buildMirrorUrls(), {}});
    EXPECT_TRUE(RemoteFontIndexService::buildMirrorUrls().isEmpty());
    EXPECT_EQ(runTask(s.refresh(documents)).kind, Kind::failed);
}

} // namespace
