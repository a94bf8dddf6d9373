#include "widgets/update/analytics_lifecycle_host.h"

#include "analytics/analytics_config.h"
#include "analytics/analytics_service.h"
#include "platform/app_error.h"
#include "platform/router.h"
#include "providers/privacy_consent_notifier.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>

using namespace testing_support;

namespace {

class AnalyticsLifecycleHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        container.overrideWith(privacyConsentProvider, [this](Ref&) {
            return std::make_unique<PrivacyConsentNotifier>([this] { return consent; });
        });
        container.overrideWith(analyticsConfigProvider, [this](Ref&) {
            auto config = std::make_shared<AnalyticsConfig>(AnalyticsConfig::make(
                configured ? server.baseUrl() : QString(),
                QStringLiteral("5f1c0a8e-7d7b-4a36-9f7e-0a2b3c4d5e6f"), QStringLiteral("tulm")));
            config->queueFilePath = QDir(makeTempDir(QStringLiteral("queue")))
                                        .filePath(QStringLiteral("queue.json"));
            return config;
        });
        server.serve("POST", "/api/send", 200, "{}");
    }
    RouterConfig routes() {
        using R = RouteDefinition;
        auto page = [](const RouteState&) { return new QLabel; };
        RouterConfig config;
        config.routes = {R::page(QStringLiteral("/"), QStringLiteral("home"), page,
                                 {R::page(QStringLiteral("settings"), QStringLiteral("settings"),
                                          page)})};
        return config;
    }
    // Lets the host's first frame pass.
    void firstFrame() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::vector<std::string> sentNames() const {
        std::vector<std::string> names;
        for (const auto& request : server.requests()) {
            const auto payload = nlohmann::json::parse(request.body)["payload"];
            names.push_back(payload.contains("name") ? payload["name"].get<std::string>()
                                                     : "page " + payload["url"].get<std::string>());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    LoopbackHttpServer server;
    bool consent = false;
    bool configured = true;
    ProviderContainer container;
};

TEST_F(AnalyticsLifecycleHostTest, NothingIsSentBeforeConsentThenTheLaunchIsReported) {
    Router router(routes());
    container.read(analyticsServiceProvider)
        .queueInitLibraryFailure(std::make_exception_ptr(StateError(QStringLiteral("locked"))),
                                 StackTrace());
    AnalyticsLifecycleHost host(container, router, new QLabel);
    firstFrame();
    EXPECT_FALSE(host.isStarted());
    EXPECT_FALSE(container.read(analyticsServiceProvider).hasClient());
    container.read(analyticsServiceProvider).trackEvent(QStringLiteral("note_open"));

    consent = true;
    container.read(privacyConsentProvider).refresh();
    EXPECT_TRUE(host.isStarted());
    router.go(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 5; }));
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"app_launch", "first_open",
                                                     "init_library_fail", "page /",
                                                     "page /settings"}));
}

TEST_F(AnalyticsLifecycleHostTest, ABuildWithoutAnAnalyticsServerNeverStarts) {
    configured = false;
    consent = true;
    Router router(routes());
    AnalyticsLifecycleHost host(container, router, new QLabel);
    firstFrame();
    // The host tried with consent given and the first frame drawn: the build names no server.
    EXPECT_FALSE(host.isStarted());
    EXPECT_FALSE(container.read(analyticsServiceProvider).hasClient());
    container.read(analyticsServiceProvider).trackEvent(QStringLiteral("note_open"));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
