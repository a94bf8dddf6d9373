// The publish-site list and the one preview session, against a core whose answers the test
// holds back, fails or lets through.
#include "providers/fake_publish_core.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "platform/logger.h"
#include "services/publish/theme_install_resolver.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Records what the preview asked of the themes, in order with the core's calls.
class FakeThemeResolver final : public ThemeInstallResolver {
public:
    explicit FakeThemeResolver(QStringList* log)
        : ThemeInstallResolver([] { return QString(); }, Limits{}), m_log(log) {}

    QCoro::Task<ThemeInstallParams> resolveForPreview(QString expression) override {
        m_log->append(QStringLiteral("resolve(%1)").arg(expression));
        if (expression.startsWith(QLatin1String("http")))
            co_return ThemeInstallParams{QStringLiteral("/cache/") + expression.section(u'/', -1)};
        if (expression == QLatin1String("broken.zip"))
            throw StateError(QStringLiteral("local theme zip not found: broken.zip"));
        co_return ThemeInstallParams{};
    }
    QCoro::Task<void> clearUrlThemeCacheIfNeeded(QString expression) override {
        m_log->append(QStringLiteral("clear(%1)").arg(expression));
        co_return;
    }

private:
    QStringList* m_log;
};

class PublishSiteListNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        core.sites.items = {siteItem(1), siteItem(2, QStringLiteral("https://x.test/t.zip")),
                            siteItem(3, QStringLiteral("  "))};
        core.calls.clear();
        useCore(container, core);
        QStringList* log = &resolverLog;
        container.overrideWith(themeInstallResolverProvider,
                               [log](Ref&) { return std::make_shared<FakeThemeResolver>(log); });
        appLog().setObserver([this](LogLevel level, const QString& line) {
            // One line per failure the analytics service takes; its sending logs more.
            if (level == LogLevel::Error ||
                line.contains(QLatin1String("failure name=publish_preview_fail")))
                logged << line;
        });
        runTask(sites().refresh());
        core.calls.clear();
    }
    void TearDown() override {
        appLog().setObserver({});
        core.releaseAll();
    }

    PublishSiteListNotifier& sites() { return container.read(publishSiteListProvider); }
    const PublishSiteListState& state() { return sites().state(); }
    void startActive(qint32 id) {
        runTask(sites().startPreview(id));
        ASSERT_TRUE(state().hasActiveSession());
        core.calls.clear();
        resolverLog.clear();
    }

    FakePublishCore core;
    ProviderContainer container;
    QStringList resolverLog;
    QStringList logged;
};

TEST_F(PublishSiteListNotifierTest, AFreshHolderHasNoSessionAndARefreshFailureKeepsTheList) {
    ProviderContainer fresh;
    const PublishSiteListState& initial = fresh.read(publishSiteListProvider).state();
    EXPECT_TRUE(initial.items.isEmpty());
    EXPECT_FALSE(initial.isLoading || initial.isPreviewLoading);
    EXPECT_EQ(initial.tabReturnReloadNonce + initial.editorSaveReloadNonce + initial.webViewGeneration, 0);
    EXPECT_FALSE(initial.selectedSiteId || initial.activeSiteId);
    EXPECT_FALSE(initial.hasActiveSession() || initial.narrowPreviewSurfaceVisible());

    EXPECT_EQ(state().items.size(), 3);
    core.failCallsStartingWith(QStringLiteral("publishSiteList"), QStringLiteral("disk gone"));
    runTask(sites().refresh());
    EXPECT_EQ(state().items.size(), 3);
    EXPECT_FALSE(state().isLoading);
    EXPECT_EQ(state().errorMessage, QStringLiteral("CoreCallError(disk gone)"));
}

TEST_F(PublishSiteListNotifierTest, EachSuccessfulOperationRaisesTheGenerationOnce) {
    runTask(sites().startPreview(1));
    EXPECT_EQ(core.calls, QStringList{QStringLiteral("publishPreviewUrl(1, null)")});
    EXPECT_EQ(state().webViewGeneration, 1);
    EXPECT_EQ(state().previewUrl, QStringLiteral("http://127.0.0.1:1/1/"));
    runTask(sites().warmRestartPreview());
    EXPECT_EQ(state().webViewGeneration, 2);
    runTask(sites().coldRestartPreview());
    EXPECT_EQ(state().webViewGeneration, 3);
    EXPECT_TRUE(state().hasActiveSession());

    // The active site again: nothing but the selection.
    core.calls.clear();
    runTask(sites().startPreview(1));
    EXPECT_TRUE(core.calls.isEmpty());
    EXPECT_EQ(state().webViewGeneration, 3);
}

// The core writes a site without a language of its own in the interface's: it is told that
// language before every preview start, restart and cold restart, so one chosen meanwhile
// reaches the next.
TEST_F(PublishSiteListNotifierTest, EveryPreviewStartTellsTheCoreTheInterfaceLanguageFirst) {
    runTask(sites().startPreview(1));
    {
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        runTask(sites().warmRestartPreview());
        runTask(sites().coldRestartPreview());
    }
    runTask(sites().startPreview(3));
    EXPECT_EQ(core.previewLanguages,
              (QStringList{QStringLiteral("en-US"), QStringLiteral("zh-CN"),
                           QStringLiteral("zh-CN"), QStringLiteral("en-US")}));
}

TEST_F(PublishSiteListNotifierTest, SwitchingSiteStopsOnceAndDropsTheOvertakenAnswer) {
    core.holdReplies = true;
    auto first = sites().startPreview(1);
    ASSERT_EQ(core.heldCount(), 1);
    core.holdReplies = false;
    // Site 1 fails meanwhile: its failure records site 1 as active.
    core.failCallsStartingWith(QStringLiteral("publishPreviewUrl(1"), QStringLiteral("late"));
    runTask(sites().startPreview(2)); // 1 is not active yet: no stop
    ASSERT_EQ(state().activeSiteId, 2);
    core.release();
    runTask(std::move(first));
    // The late failure of site 1 ran without a serial change in between, so it applies.
    EXPECT_EQ(state().activeSiteId, 1);

    core.clearFailures();
    core.calls.clear();
    startActive(1);
    core.holdReplies = true;
    auto toTwo = sites().startPreview(2);
    core.release(); // the stop
    auto warm = sites().warmRestartPreview();
    core.holdReplies = false;
    core.releaseAll();
    runTask(std::move(toTwo));
    runTask(std::move(warm));
    EXPECT_EQ(core.callsTo(QStringLiteral("publishPreviewStop")).size(), 1);
    EXPECT_EQ(state().activeSiteId, 2);
    EXPECT_TRUE(state().hasActiveSession());
}

TEST_F(PublishSiteListNotifierTest, AnOperationOvertakenByStopLeavesNoTrace) {
    core.holdReplies = true;
    core.failCallsStartingWith(QStringLiteral("publishPreviewUrl"), QStringLiteral("boom"));
    auto start = sites().startPreview(1);
    ASSERT_TRUE(state().isPreviewLoading);
    auto stop = sites().stopPreviewSession();
    core.holdReplies = false;
    core.releaseAll();
    runTask(std::move(stop));
    const PublishSiteListState afterStop = state();
    runTask(std::move(start));
    EXPECT_EQ(state(), afterStop);
    EXPECT_FALSE(state().previewError);
    EXPECT_TRUE(logged.filter(QStringLiteral("publish_preview_fail")).isEmpty());
    EXPECT_TRUE(logged.filter(QStringLiteral("starting the publish preview failed")).isEmpty());
}

TEST_F(PublishSiteListNotifierTest, TheNarrowSurfaceLoadsOnceAndAFailedStartKeepsTheFailedSite) {
    sites().beginNarrowPreviewSurface(1);
    EXPECT_TRUE(state().narrowPreviewSurfaceVisible());
    EXPECT_EQ(state().previewLoadingKind, PublishPreviewLoadingKind::starting);
    QList<bool> loading;
    container.listen(publishSiteListProvider, nullptr,
                     [&](const PublishSiteListState&, const PublishSiteListState& next) {
                         loading << next.isPreviewLoading;
                     });
    core.failCallsStartingWith(QStringLiteral("publishPreviewUrl"), QStringLiteral("no port"));
    runTask(sites().startPreview(1));
    // One continuous loading state, then the failure.
    EXPECT_EQ(loading.indexOf(false), loading.size() - 1);
    EXPECT_EQ(state().activeSiteId, 1);
    EXPECT_FALSE(state().previewUrl);
    EXPECT_EQ(state().previewError, QStringLiteral("CoreCallError(no port)"));
    EXPECT_FALSE(state().hasActiveSession());
    EXPECT_TRUE(state().narrowPreviewSurfaceVisible());
    EXPECT_EQ(state().highlightedSiteId(), 1);
    EXPECT_EQ(logged.filter(QStringLiteral("failure name=publish_preview_fail")).size(), 1);

    // A later start of another site first stops the core's server.
    core.clearFailures();
    core.calls.clear();
    runTask(sites().startPreview(2));
    EXPECT_EQ(core.calls.first(), QStringLiteral("publishPreviewStop()"));
}

TEST_F(PublishSiteListNotifierTest, ThemesReachTheCoreAsTheirZipPath) {
    runTask(sites().warmRestartPreview());
    runTask(sites().coldRestartPreview());
    EXPECT_TRUE(core.calls.isEmpty()) << "restart without a site";

    startActive(2);
    runTask(sites().coldRestartPreview());
    // A URL theme's cached zip is deleted before the preview restarts with a fresh download.
    EXPECT_EQ(resolverLog, (QStringList{QStringLiteral("clear(https://x.test/t.zip)"),
                                        QStringLiteral("resolve(https://x.test/t.zip)")}));
    EXPECT_EQ(core.calls, QStringList{QStringLiteral("publishPreviewColdRestart(2, /cache/t.zip)")});

    // A blank theme sends no zip and asks no resolver.
    resolverLog.clear();
    core.calls.clear();
    runTask(sites().startPreview(3));
    EXPECT_TRUE(resolverLog.isEmpty());
    EXPECT_EQ(core.calls.last(), QStringLiteral("publishPreviewUrl(3, null)"));

    // A theme that cannot be resolved fails the start with its reason.
    core.sites.items[0].theme = QStringLiteral("broken.zip");
    runTask(sites().refresh());
    runTask(sites().startPreview(1));
    EXPECT_EQ(state().previewError, QStringLiteral("StateError: local theme zip not found: broken.zip"));
}

TEST_F(PublishSiteListNotifierTest, DeletingTheActiveSiteEndsItsSessionOnly) {
    startActive(1);
    EXPECT_TRUE(runTask(sites().deleteSite(2)));
    EXPECT_TRUE(state().hasActiveSession());
    EXPECT_TRUE(core.callsTo(QStringLiteral("publishPreviewStop")).isEmpty());

    EXPECT_TRUE(runTask(sites().deleteSite(1)));
    EXPECT_FALSE(state().activeSiteId || state().previewUrl || state().selectedSiteId);
    EXPECT_EQ(core.callsTo(QStringLiteral("publishPreviewStop")).size(), 1);
    EXPECT_EQ(state().items.size(), 1);

    core.failCallsStartingWith(QStringLiteral("publishSiteDelete"), QStringLiteral("locked"));
    EXPECT_FALSE(runTask(sites().deleteSite(3)));
    EXPECT_EQ(state().items.size(), 1);
    EXPECT_EQ(state().errorMessage, QStringLiteral("CoreCallError(locked)"));
}

TEST_F(PublishSiteListNotifierTest, ReloadCountersMoveOnlyDuringAnActiveSession) {
    sites().notifyPublishTabVisible();
    sites().notifyEditorNoteSaved();
    EXPECT_EQ(state().tabReturnReloadNonce + state().editorSaveReloadNonce, 0);
    core.holdReplies = true;
    auto start = sites().startPreview(1);
    sites().notifyPublishTabVisible();
    EXPECT_EQ(state().tabReturnReloadNonce, 0) << "while the operation runs";
    core.holdReplies = false;
    core.releaseAll();
    runTask(std::move(start));
    sites().notifyPublishTabVisible();
    sites().notifyEditorNoteSaved();
    EXPECT_EQ(state().tabReturnReloadNonce, 1);
    EXPECT_EQ(state().editorSaveReloadNonce, 1);
    EXPECT_EQ(state().webViewGeneration, 1);
}

TEST_F(PublishSiteListNotifierTest, CreateAndUpdateAnswerTheItemOrTheFailure) {
    const PublishSitePayload payload{QStringLiteral("New"), QString(), QStringLiteral("sitrox/paper"),
                                     std::nullopt, QStringLiteral("{}")};
    const auto created = runTask(sites().createSite(payload));
    ASSERT_TRUE(created.item);
    EXPECT_EQ(state().items.size(), 4) << "refreshed after the create";
    core.failCallsStartingWith(QStringLiteral("publishSiteUpdate"), QStringLiteral("refused"));
    const PublishSiteListState before = state();
    const auto updated = runTask(sites().updateSite(1, payload));
    EXPECT_FALSE(updated.item);
    EXPECT_EQ(updated.error, QStringLiteral("CoreCallError(refused)"));
    EXPECT_EQ(state(), before);
}

} // namespace
