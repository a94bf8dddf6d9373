#include "analytics/analytics_config.h"
#include "analytics/analytics_event_queue.h"
#include "analytics/analytics_http_client.h"
#include "analytics/analytics_route_mapper.h"
#include "analytics/analytics_router_listener.h"
#include "analytics/analytics_service.h"
#include "analytics/analytics_user_id_store.h"
#include "analytics/queued_analytics_client.h"
#include "platform/router.h"

#include "support/hostile_answers.h"
#include "support/loopback_http_server.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>

using namespace testing_support;
namespace hostile = testing_support::hostile;
using Json = nlohmann::ordered_json;

namespace {

const char* const kSend = "/api/send";

class AnalyticsTransportTest : public ::testing::Test {
protected:
    AnalyticsConfig config() const {
        AnalyticsConfig c = AnalyticsConfig::make(server.baseUrl() + QStringLiteral("/"),
                                                  QStringLiteral("5f1c0a8e-7d7b-4a36-9f7e-0a2b3c4d5e6f"),
                                                  QStringLiteral("tulm.example"));
        c.queueFilePath = queueFile;
        return c;
    }
    std::shared_ptr<QueuedAnalyticsClient> makeClient() {
        http = std::make_shared<AnalyticsHttpClient>(5000, QStringLiteral("TestAgent/1"));
        QueuedAnalyticsClient::Environment environment;
        environment.now = [this] { return now; };
        environment.language = [] { return QStringLiteral("zh_CN"); };
        environment.screen = [] { return QStringLiteral("2560x1440"); };
        return std::make_shared<QueuedAnalyticsClient>(config(), QStringLiteral("user-1"), http,
                                                       environment);
    }
    void answer(int status, std::string body = "{}", std::string cacheToken = {}) {
        server.on("POST", kSend,
                  [status, body, cacheToken](const httplib::Request&, httplib::Response& r) {
                      r.status = status;
                      if (!cacheToken.empty())
                          r.set_header("x-umami-cache", cacheToken);
                      r.set_content(body, "application/json");
                  });
    }
    std::vector<LoopbackHttpServer::Request> posts() const {
        std::vector<LoopbackHttpServer::Request> out;
        for (auto& r : server.requests())
            if (r.path == kSend)
                out.push_back(r);
        return out;
    }
    static std::string eventName(const LoopbackHttpServer::Request& r) {
        return Json::parse(r.body)["payload"].value("name", std::string("<pageview>"));
    }

    LoopbackHttpServer server;
    QString queueFile =
        QDir(makeTempDir(QStringLiteral("analytics"))).filePath(QStringLiteral("queue.json"));
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    std::shared_ptr<AnalyticsHttpClient> http;
};

TEST_F(AnalyticsTransportTest, EventsAndPageViewsArePostedInTheCollectionFormat) {
    answer(200);
    auto client = makeClient();
    EXPECT_TRUE(runTask(client->sendEvent(QStringLiteral("update_prompt"),
                                          {{QStringLiteral("result"), QStringLiteral("show")},
                                           {QStringLiteral("channel"), QStringLiteral("storeOffer")},
                                           {QStringLiteral("n"), 3}})));
    EXPECT_TRUE(runTask(client->sendPageView(QStringLiteral("/note"), QStringLiteral("noteDetail"))));
    EXPECT_TRUE(runTask(client->sendEvent(QStringLiteral("preview_open"), {})));
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body,
              R"({"type":"event","payload":{"website":"5f1c0a8e-7d7b-4a36-9f7e-0a2b3c4d5e6f",)"
              R"("url":"/event","hostname":"tulm.example","language":"zh_CN","screen":"2560x1440",)"
              R"("name":"update_prompt","data":{"channel":"storeOffer","n":3,"result":"show"},)"
              R"("id":"user-1"}})");
    EXPECT_EQ(sent[1].body,
              R"({"type":"event","payload":{"website":"5f1c0a8e-7d7b-4a36-9f7e-0a2b3c4d5e6f",)"
              R"("url":"/note","hostname":"tulm.example","language":"zh_CN","screen":"2560x1440",)"
              R"("title":"noteDetail","id":"user-1"}})");
    EXPECT_EQ(Json::parse(sent[2].body)["payload"].contains("data"), false);
    EXPECT_EQ(sent[0].headers.find("content-type")->second, "application/json");
    EXPECT_EQ(sent[0].headers.find("accept")->second, "application/json");
    EXPECT_EQ(sent[0].headers.find("user-agent")->second, "TestAgent/1");
    EXPECT_EQ(client->queue().size(), 0);
}

TEST_F(AnalyticsTransportTest, OnlyStatus200CountsAsSent) {
    auto client = makeClient();
    for (int status : {201, 204, 400, 500}) {
        SCOPED_TRACE(status);
        answer(status, std::string(500, 'e'));
        EXPECT_FALSE(runTask(client->sendEvent(QStringLiteral("x"), {})));
    }
    EXPECT_EQ(client->queue().size(), 4);
    // Nobody listens on a closed port: a socket failure is not sent either.
    AnalyticsHttpClient lonely(5000);
    LoopbackHttpServer* gone = new LoopbackHttpServer;
    const QString url = gone->baseUrl() + QStringLiteral("/api/send");
    delete gone;
    EXPECT_FALSE(runTask(lonely.send(url, QByteArray("{}"))));
}

TEST_F(AnalyticsTransportTest, HostileAnswersAreCutShortAndNotCountedAsSent) {
    LoopbackHttpServer elsewhere;
    elsewhere.serve("POST", kSend, 200, "{}");
    const hostile::Stopping stopping = [this] { return server.isStopping(); };
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
    };
    const Case cases[] = {
        {"endless", [&](httplib::Response& r) { hostile::endlessBody(r, stopping); }},
        {"trickling", [&](httplib::Response& r) { hostile::tricklingBody(r, 20, stopping); }},
        {"redirected to another host",
         [&](httplib::Response& r) {
             hostile::redirectTo(r, "http://localhost:" + std::to_string(elsewhere.port()) + kSend,
                                 307);
         }},
    };
    // Every limit 500 ms, the whole request 1.5 s.
    AnalyticsHttpClient impatient(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.on("POST", kSend,
                  [&c](const httplib::Request&, httplib::Response& r) { c.answer(r); });
        EXPECT_FALSE(runTask(impatient.send(config().sendUrl(), QByteArray("{}"))));
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AnalyticsTransportTest, TheCacheTokenIsKeptAndEchoed) {
    auto client = makeClient();
    answer(200, "{}", "token-1");
    runTask(client->sendEvent(QStringLiteral("a"), {}));
    answer(200, "{}");
    runTask(client->sendEvent(QStringLiteral("b"), {}));
    answer(200, "{}", "bad\x01token");
    runTask(client->sendEvent(QStringLiteral("c"), {}));
    runTask(client->sendEvent(QStringLiteral("d"), {}));
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].headers.count("x-umami-cache"), 0u);
    EXPECT_EQ(sent[1].headers.find("x-umami-cache")->second, "token-1");
    EXPECT_EQ(sent[3].headers.find("x-umami-cache")->second, "token-1");
}

TEST_F(AnalyticsTransportTest, AfterDisposeNothingIsRequested) {
    answer(200);
    auto client = makeClient();
    client->dispose();
    EXPECT_TRUE(http->isDisposed());
    EXPECT_FALSE(runTask(client->sendEvent(QStringLiteral("a"), {})));
    EXPECT_FALSE(runTask(http->send(config().sendUrl(), QByteArray("{}"))));
    EXPECT_TRUE(posts().empty());
}

TEST(AnalyticsEventQueue, AtMost500EventsFor48HoursKeptAcrossRestarts) {
    const AnalyticsConfig defaults;
    const QString path =
        QDir(makeTempDir(QStringLiteral("queue"))).filePath(QStringLiteral("queue.json"));
    AnalyticsEventQueue queue(path, defaults.maxQueuedEvents, defaults.maxEventAgeMs);
    const qint64 t0 = 1'000'000'000'000;
    for (int i = 0; i < 501; ++i)
        queue.push(QByteArray("{\"n\":") + QByteArray::number(i) + '}',
                   i < 250 ? t0 : t0 + 60'000);
    queue.markFirstOpenSent();
    ASSERT_TRUE(queue.save());
    ASSERT_EQ(queue.size(), 500);
    EXPECT_EQ(queue.events().first().body, QByteArray("{\"n\":1}")); // the oldest gave way

    AnalyticsEventQueue restarted(path, defaults.maxQueuedEvents, defaults.maxEventAgeMs);
    restarted.load();
    EXPECT_TRUE(restarted.firstOpenSent());
    ASSERT_EQ(restarted.size(), 500);
    EXPECT_EQ(restarted.events().last().body, QByteArray("{\"n\":500}"));
    // 48 hours to the millisecond are still kept; older events are dropped.
    EXPECT_EQ(restarted.takeSendable(t0 + 172'800'000).size(), 500);
    const auto sendable = restarted.takeSendable(t0 + 172'800'001);
    ASSERT_EQ(sendable.size(), 251);
    EXPECT_EQ(sendable.first().body, QByteArray("{\"n\":250}"));

    // A damaged file starts an empty queue.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"events\": [");
    file.close();
    restarted.load();
    EXPECT_EQ(restarted.size(), 0);
    EXPECT_FALSE(restarted.firstOpenSent());
}

TEST_F(AnalyticsTransportTest, WhatFailsIsQueuedAndSentAgainAfterASuccess) {
    answer(503);
    auto client = makeClient();
    for (int i = 0; i < 3; ++i) {
        runTask(client->sendEvent(QStringLiteral("e%1").arg(i), {}));
        now = now.addSecs(3600);
    }
    ASSERT_EQ(client->queue().size(), 3);

    // A restart finds the queue; on flush, what is older than 48 hours is dropped.
    client = makeClient();
    client->start(); // this installation's first_open, answered 503: queued too
    ASSERT_TRUE(waitUntil([&] { return client->queue().size() == 4; }));
    now = QDateTime(QDate(2026, 3, 16), QTime(9, 30));
    answer(200);
    const size_t before = posts().size();
    runTask(client->flush());
    EXPECT_EQ(client->queue().size(), 0);
    ASSERT_EQ(posts().size() - before, 3u);
    EXPECT_EQ(eventName(posts()[before]), "e1");
    EXPECT_EQ(eventName(posts().back()), "first_open");

    // A failure keeps the event until a later success sends it.
    answer(500);
    runTask(client->sendEvent(QStringLiteral("late"), {}));
    EXPECT_EQ(client->queue().size(), 1);
    answer(200);
    runTask(client->sendEvent(QStringLiteral("next"), {}));
    ASSERT_TRUE(waitUntil([&] { return client->queue().size() == 0; }));
    EXPECT_EQ(eventName(posts().back()), "late");
}

TEST_F(AnalyticsTransportTest, FirstOpenIsSentOncePerInstallation) {
    answer(500);
    auto client = makeClient();
    client->start();
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    EXPECT_EQ(eventName(posts()[0]), "first_open");
    EXPECT_EQ(Json::parse(posts()[0].body)["payload"]["url"], "/app/launch");
    ASSERT_TRUE(waitUntil([&] { return client->queue().size() == 1; }));

    answer(200);
    auto again = makeClient();
    again->start();
    runTask(again->sendEvent(QStringLiteral("after"), {}));
    ASSERT_TRUE(waitUntil([&] { return again->queue().size() == 0; }));
    int firstOpens = 0;
    for (const auto& post : posts())
        firstOpens += eventName(post) == "first_open" ? 1 : 0;
    EXPECT_EQ(firstOpens, 2); // the first attempt and its resend, never a second installation
}

TEST(AnalyticsUserId, AUuidV4KeptTrimmedAndReplacedWhenBlank) {
    QSettings settings;
    settings.setValue(QLatin1String(AnalyticsUserIdStore::kKey), QStringLiteral("   "));
    const QString created = AnalyticsUserIdStore::loadOrCreate();
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(created).hasMatch()) << created.toStdString();
    EXPECT_EQ(AnalyticsUserIdStore::loadOrCreate(), created);
    EXPECT_NE(AnalyticsUserIdStore::_generateUuidV4(), created);
    settings.setValue(QLatin1String(AnalyticsUserIdStore::kKey), QStringLiteral(" kept-id "));
    EXPECT_EQ(AnalyticsUserIdStore::loadOrCreate(), QStringLiteral("kept-id"));
    settings.remove(QLatin1String(AnalyticsUserIdStore::kKey));
}

TEST(AnalyticsLanguage, KeepsTheScriptBetweenLanguageAndCountry) {
    const std::pair<QLocale, const char*> cases[] = {
        {QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China), "zh_Hans_CN"},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan), "zh_Hant_TW"},
        {QLocale(QStringLiteral("zh_CN")), "zh_Hans_CN"},
        {QLocale(QLocale::English, QLocale::LatinScript, QLocale::UnitedStates), "en_Latn_US"},
        {QLocale::c(), "unknown"},
    };
    for (const auto& [locale, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(QueuedAnalyticsClient::localeText(locale), QString::fromLatin1(text));
    }
}

TEST(AnalyticsUserAgent, TheOsVersionIsReducedToPrintableAscii) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("12.4"), QStringLiteral("12_4")},
        {QStringLiteral(" 24.04 LTS\t(Noble) "), QStringLiteral("24_04 LTS (Noble)")},
        {QStringLiteral("版本 12"), QStringLiteral("12")},
        {QStringLiteral("   "), QStringLiteral("unknown")},
    };
    for (const auto& [os, token] : cases)
        EXPECT_EQ(AnalyticsHttpClient::_asciiOsVersionToken(os), token) << os.toStdString();
    EXPECT_EQ(AnalyticsHttpClient::buildSafeAnalyticsUserAgent(QStringLiteral("12")),
              QStringLiteral("Mozilla/5.0 (X11; Linux x86_64; 12) AppleWebKit/537.36 (KHTML, like "
                             "Gecko) Chrome/120.0.6099.230 Safari/537.36"));
}

TEST(AnalyticsRouteMapper, Pages) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"/", QStringLiteral("/")},
        {"/home", QStringLiteral("/")},
        {"", QStringLiteral("/")},
        {"  ", QStringLiteral("/")},
        {"/note/abc?x=1", QStringLiteral("/note")},
        {"/note/new", QStringLiteral("/note/new")},
        {"/note/new/", QStringLiteral("/note/new")},
        {"/settings/font/", QStringLiteral("/settings/font")},
        {"/settings", QStringLiteral("/settings")},
        {"/publish-preview/12", QStringLiteral("/publish-preview")},
        {"/preview", QStringLiteral("/preview")},
        {"/pdf-export", QStringLiteral("/pdf-export")},
        {"/webBrowser?url=x", QStringLiteral("/webBrowser")},
        {"/settings/unknown", std::nullopt},
        {"/other", std::nullopt},
    };
    for (const auto& [path, page] : cases)
        EXPECT_EQ(AnalyticsRouteMapper::mapUriPath(QString::fromUtf8(path)), page) << path;
}

class RecordingClient final : public AnalyticsClient {
public:
    QCoro::Task<bool> sendEvent(QString name, QVariantMap) override {
        events << name;
        co_return true;
    }
    QCoro::Task<bool> sendPageView(QString url, QString title) override {
        pages << url + u'|' + title;
        co_return true;
    }
    QStringList events;
    QStringList pages;
};

TEST(AnalyticsRouterListener, APageIsSentOnceUntilAnotherPageIsShown) {
    using R = RouteDefinition;
    auto page = [](const RouteState&) { return new QLabel; };
    RouterConfig routerConfig;
    routerConfig.routes = {R::page(QStringLiteral("/"), QStringLiteral("home"), page,
                                   {R::page(QStringLiteral("note/:id"), QStringLiteral("noteDetail"), page),
                                    R::page(QStringLiteral("other"), QStringLiteral("other"), page),
                                    R::page(QStringLiteral("settings"), QStringLiteral("settings"), page)})};
    Router router(routerConfig);
    auto client = std::make_shared<RecordingClient>();
    AnalyticsService service;
    service.setClient(client);
    auto listener = AnalyticsRouterListener::attach(router, service);
    router.go(QStringLiteral("/note/1"));
    router.go(QStringLiteral("/note/2"));
    router.go(QStringLiteral("/other"));
    router.go(QStringLiteral("/note/3"));
    router.go(QStringLiteral("/settings"));
    listener->detach();
    router.go(QStringLiteral("/"));
    waitUntil([&] { return client->pages.size() >= 3; });
    EXPECT_EQ(client->pages, (QStringList{"/|home", "/note|noteDetail", "/settings|settings"}));
}

} // namespace
