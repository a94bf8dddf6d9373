#include "platform/bounded_reply.h"

#include "support/hostile_answers.h"
#include "support/loopback_http_server.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

using Breach = BoundedReply::Breach;
using testing_support::LoopbackHttpServer;
using testing_support::runTask;
namespace hostile = testing_support::hostile;

struct Outcome {
    std::optional<Breach> breach;
    QString description;
    QByteArray body;
    qint64 received = 0;
    int status = 0;
};

QCoro::Task<Outcome> fetch(QNetworkAccessManager* client, QString url, BoundedReply::Limits limits,
                           BoundedReply::Sink sink = {}) {
    QNetworkRequest request{QUrl(url)};
    BoundedReply::prepare(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        client->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    BoundedReply* bounded = BoundedReply::attach(reply.get(), limits, std::move(sink));
    co_await qCoro(reply.get()).waitForFinished();
    co_return Outcome{bounded->breach(), bounded->describe(), bounded->body(), bounded->received(),
                      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()};
}

class BoundedReplyTest : public ::testing::Test {
protected:
    Outcome get(const std::string& path, BoundedReply::Limits limits,
                BoundedReply::Sink sink = {}) {
        return runTask(fetch(&client, server.baseUrl() + QString::fromStdString(path), limits,
                             std::move(sink)));
    }
    hostile::Stopping stopping() {
        return [this] { return server.isStopping(); };
    }

    LoopbackHttpServer server;
    LoopbackHttpServer elsewhere;
    // Gone before the servers: its open connections would hold their shutdown.
    QNetworkAccessManager client;
};

TEST_F(BoundedReplyTest, HostileAnswersAreCutAtTheirBound) {
    constexpr qint64 kCap = 256 * 1024;
    server.on("GET", "/endless", [this](const httplib::Request&, httplib::Response& response) {
        hostile::endlessBody(response, stopping());
    });
    server.serve("GET", "/declared-too-large", 200, std::string(kCap + 1, 'y'),
                 "application/octet-stream");
    server.on("GET", "/trickle", [this](const httplib::Request&, httplib::Response& response) {
        hostile::tricklingBody(response, 20, stopping());
    });
    server.on("GET", "/redirect", [this](const httplib::Request&, httplib::Response& response) {
        hostile::redirectTo(response,
                            "http://localhost:" + std::to_string(elsewhere.port()) + "/endless");
    });
    server.on("GET", "/silent", [this](const httplib::Request&, httplib::Response& response) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.isStopping() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.set_content("late", "text/plain");
    });

    struct Case {
        const char* path;
        BoundedReply::Limits limits;
        Breach breach;
        const char* description;
    };
    const Case cases[] = {
        {"/endless", {kCap, 20000}, Breach::tooLarge, "answer larger than 262144 bytes"},
        {"/declared-too-large", {kCap, 20000}, Breach::tooLarge, "answer larger than"},
        // Never silent for long, so only the overall limit ends it.
        {"/trickle", {kCap, 1500, 1000}, Breach::total, "request not finished within 1500 ms"},
        {"/silent", {kCap, 20000, 500}, Breach::idle, "no data for 500 ms"},
        {"/silent", {kCap, 20000, 0, {500, 0, 0}}, Breach::phase, "no connection within 500 ms"},
        {"/redirect", {kCap, 20000}, Breach::redirect, "redirect to localhost refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome outcome = get(c.path, c.limits);
        EXPECT_EQ(outcome.breach, c.breach);
        EXPECT_TRUE(outcome.description.startsWith(QLatin1String(c.description)))
            << outcome.description.toStdString();
        EXPECT_LE(outcome.received, kCap);
        EXPECT_LE(outcome.body.size(), kCap);
    }
    // The redirect's target was never asked.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(BoundedReplyTest, AnAnswerWithinItsBoundsArrivesWholeInChunks) {
    std::string body(600 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    server.serve("GET", "/file", 200, body, "application/octet-stream");

    const Outcome kept = get("/file", {qint64(body.size()), 20000});
    EXPECT_FALSE(kept.breach);
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(kept.body.toStdString(), body);

    QByteArray sunk;
    qint64 largest = 0;
    const Outcome streamed =
        get("/file", {qint64(body.size()), 20000}, [&](const QByteArray& chunk) {
            largest = std::max<qint64>(largest, chunk.size());
            sunk += chunk;
            return true;
        });
    EXPECT_FALSE(streamed.breach);
    EXPECT_TRUE(streamed.body.isEmpty());
    EXPECT_EQ(sunk.toStdString(), body);
    EXPECT_LE(largest, BoundedReply::kChunkBytes);

    // One byte less allowed than the answer holds; a sink that cannot store stops the reply.
    EXPECT_EQ(get("/file", {qint64(body.size()) - 1, 20000}).breach, Breach::tooLarge);
    EXPECT_EQ(
        get("/file", {qint64(body.size()), 20000}, [](const QByteArray&) { return false; }).breach,
        Breach::sink);
}

} // namespace
