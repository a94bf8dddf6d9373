// The deploy registry over a scripted core: starts, the session a stream leaves, and the
// history housekeeping when the dialog opens.
#include "providers/publish/publish_deploy_registry.h"

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Plays the core's part in a deploy: a run replays `script` and then either ends normally or
// throws `endError`, and the calls it receives are recorded for the test to inspect. A run takes
// its script when deployRun is called, so the fields have to be set before the start.
class ScriptedDeployCore final : public CoreLibApiUnimplemented {
public:
    // With a gate set, the answer is held back until the test completes the gate, which freezes a
    // start at this point. The counter goes up before the wait, so a test can see that the
    // question has been asked.
    QCoro::Task<bool> publishDistHasArtifacts(quint32) override {
        ++artifactChecks;
        if (gate)
            co_return co_await gate->future();
        co_return built;
    }
    CoreEventStream<DeployEvent> deployRun(const DeployParams& params, quint32 siteId) override {
        runs.push_back({params, siteId});
        return play(script, endError);
    }
    // The call is noted before the failure is thrown, so a prune that fails still shows up in
    // `calls`.
    QCoro::Task<quint64> deployLogPrune(quint32 siteId, quint32 keep) override {
        calls << QStringLiteral("prune %1 %2").arg(siteId).arg(keep);
        if (failPrune)
            throw CoreCallError(QStringLiteral("store locked"));
        co_return quint64(0);
    }
    QCoro::Task<quint64> deployLogMarkInterruptedStale(quint32 siteId, qint64 start) override {
        calls << QStringLiteral("stale %1 %2").arg(siteId).arg(start);
        co_return quint64(0);
    }

    std::vector<DeployEvent> script;
    std::optional<QString> endError;
    bool built = true;
    std::shared_ptr<Completer<bool>> gate;
    int artifactChecks = 0;
    std::vector<std::pair<DeployParams, quint32>> runs;
    QStringList calls;
    bool failPrune = false;

private:
    // Static and taking its arguments by value, so the stream works on its own copies. Tests
    // assign a new `script` and reset `endError` between runs, and a stream holding references to
    // those fields would see the change.
    static CoreEventStream<DeployEvent> play(std::vector<DeployEvent> events,
                                             std::optional<QString> error) {
        for (DeployEvent e : events)
            co_yield e;
        // The failure comes after the last scripted event, so the registry has already been given
        // a running stream when it breaks.
        if (error)
            throw CoreCallError(*error);
    }
};

class DeployRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::useCore(container, core); }
    PublishDeployRegistry& registry() { return container.read(publishDeployRegistryProvider); }
    const DeploySiteSession& session(int32_t site) { return registry().state().sessionFor(site); }

    // The result tells whether the run was accepted, not how it ended; tests wait for settled()
    // before they look at the outcome.
    bool start(int32_t site, bool reExport = false) {
        const DeploySettings settings = DeploySettings{}.withPlatformConfig(
            DeployPlatformKind::netlify, DeployPlatformConfig{QStringLiteral("tok"), {}, {}});
        return runTask(registry().startDeploy(DeployPlatformKind::netlify, site, reExport,
                                              QStringLiteral("remote-1"), QStringLiteral("Travel"),
                                              settings));
    }
    // Any phase other than running counts, a failed one included, so callers still have to check
    // which end was reached.
    bool settled(int32_t site) { return session(site).phase != DeploySessionPhase::running; }

    // Declared before the container so that it is destroyed after it: the registry inside the
    // container calls this core.
    ScriptedDeployCore core;
    ProviderContainer container;
};

// The values on the session come from different places: the size of 2048 from the events, the
// address from the closing one and the label "Travel" from the arguments of the start. The log
// list revision reads 1 after six events, so it does not move with every event.
TEST_F(DeployRegistryTest, ARunFollowsItsStreamToTheEnd) {
    core.script = {DeployEvent{DeployEvent::started{"log-1"}}, DeployEvent{DeployEvent::preparing{}},
                   DeployEvent{DeployEvent::preparingDone{2048}},
                   DeployEvent{DeployEvent::uploading{2048, 2048, 100}},
                   DeployEvent{DeployEvent::deploying{}},
                   DeployEvent{DeployEvent::done{"https://travel.netlify.app", 1500}}};
    ASSERT_TRUE(start(4));
    ASSERT_EQ(core.runs.size(), 1u);
    EXPECT_EQ(core.runs[0].first.platform, QStringLiteral("netlify"));
    EXPECT_EQ(core.runs[0].first.token, QStringLiteral("tok"));
    EXPECT_EQ(core.runs[0].first.remoteSiteId, QStringLiteral("remote-1"));
    ASSERT_TRUE(waitUntil([&] { return settled(4); }));
    EXPECT_EQ(session(4).phase, DeploySessionPhase::done);
    EXPECT_EQ(session(4).deployUrl, QStringLiteral("https://travel.netlify.app"));
    EXPECT_EQ(session(4).distBytes, 2048);
    EXPECT_EQ(session(4).remoteSiteLabel, QStringLiteral("Travel"));
    EXPECT_EQ(registry().state().logListRevision, 1);

    // Acknowledging the end forgets the session; a running one would stay.
    registry().acknowledgeTerminalSession(4);
    EXPECT_EQ(session(4), DeploySiteSession::idle());
}

// Asking for a re-export makes the state of the built site irrelevant: in the last case the site
// is built, yet the run begins with exporting and the core is not asked at all. Otherwise one
// question decides between preparing and exporting.
TEST_F(DeployRegistryTest, TheFirstStepComesFromTheBuiltSiteUnlessReExportIsAsked) {
    const struct {
        bool reExport;
        bool built;
        DeployRunPhase first;
        int checks;
    } cases[] = {
        {false, true, DeployRunPhase::preparing, 1},
        {false, false, DeployRunPhase::exporting, 1},
        {true, true, DeployRunPhase::exporting, 0},
    };
    // Each case gets a site of its own, so the session it reads cannot be left over from the case
    // before.
    int32_t site = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(site);
        core.built = c.built;
        core.artifactChecks = 0;
        // A stream that never answers keeps the first step in view.
        core.script = {};
        ASSERT_TRUE(start(site, c.reExport));
        // Checked straight after the start, without waiting for the stream: the question about the
        // built site is settled before startDeploy answers.
        EXPECT_EQ(core.artifactChecks, c.checks);
        // The stream ended at once without a result; the step it was in stays on the session.
        ASSERT_TRUE(waitUntil([&] { return settled(site); }));
        EXPECT_EQ(session(site).runPhase, c.first);
        ++site;
    }
}

// The three cases differ in where the message comes from: the text of an error event, the text of
// the exception thrown by the stream, or a fixed sentence when the stream simply stops.
TEST_F(DeployRegistryTest, RunsThatEndBadlyLeaveAnErrorAndTheSiteFreeToStartAgain) {
    const struct {
        const char* name;
        std::vector<DeployEvent> script;
        std::optional<QString> endError;
        QString message;
    } cases[] = {
        {"the core's error", {DeployEvent{DeployEvent::error{"Netlify answered 401: bad token"}}}, {},
         QStringLiteral("Netlify answered 401: bad token")},
        {"a stream that fails", {DeployEvent{DeployEvent::started{"l"}}}, QStringLiteral("core gone"),
         QStringLiteral("core gone")},
        {"a stream that ends without a result", {DeployEvent{DeployEvent::started{"l"}}}, {},
         QStringLiteral("The deploy ended without a result")},
    };
    int32_t site = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.script = c.script;
        core.endError = c.endError;
        // Read anew for each case, because the runs of earlier cases have already moved the
        // counter.
        const int revision = registry().state().logListRevision;
        ASSERT_TRUE(start(site));
        ASSERT_TRUE(waitUntil([&] { return settled(site); }));
        EXPECT_EQ(session(site).phase, DeploySessionPhase::error);
        EXPECT_EQ(session(site).errorMessage, c.message);
        // A failed run changes the log list just as a successful one does, and moves the revision
        // by exactly one.
        EXPECT_EQ(registry().state().logListRevision, revision + 1);
        EXPECT_FALSE(registry().state().runningSiteIds().count(site));
        // A terminal session does not block the next run.
        core.script = {DeployEvent{DeployEvent::done{"u", 1}}};
        // Without the reset, the second case would carry "core gone" into this run, and its stream
        // would throw after the done event.
        core.endError.reset();
        ASSERT_TRUE(start(site));
        ASSERT_TRUE(waitUntil([&] { return settled(site); }));
        EXPECT_EQ(session(site).phase, DeploySessionPhase::done);
        ++site;
    }
}

// Lets a test begin a start without waiting for it. `finished` is set after `started`, so once it
// is true the answer can be read. The pointers lead to variables of the test, which must exist
// until then.
QCoro::Task<void> startInto(PublishDeployRegistry* registry, bool* started, bool* finished) {
    *started = co_await registry->startDeploy(DeployPlatformKind::vercel, 5, false,
                                              QStringLiteral("r"), QStringLiteral("R"), {});
    *finished = true;
}

TEST_F(DeployRegistryTest, TwoQuickStartsRunOnce) {
    core.gate = std::make_shared<Completer<bool>>();
    bool first = false;
    bool firstDone = false;
    // The coroutine runs up to the closed gate before this call returns, which is why the count
    // below can be checked without waiting.
    fireAndForget(startInto(&registry(), &first, &firstDone), QStringLiteral("first start"));
    // The first start waits on the core's answer; the second arrives meanwhile.
    ASSERT_EQ(core.artifactChecks, 1);
    // This start runs to its end while the gate is still closed, so the refusal cannot depend on
    // the core's answer. The site must already be marked as taken before the first start asks its
    // question.
    EXPECT_FALSE(runTask(registry().startDeploy(DeployPlatformKind::vercel, 5, false,
                                                QStringLiteral("r"), QStringLiteral("R"), {})));
    core.gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(first);
    EXPECT_EQ(core.runs.size(), 1u);
}

TEST_F(DeployRegistryTest, OpeningTheDialogPrunesThenMarksStaleRunsAndNeverFails) {
    // The same start time has to reach the core as the second argument of the stale call, so it is
    // kept here for the comparison.
    const qint64 start = registry().state().appSessionStartMs;
    EXPECT_GT(start, 0);
    runTask(registry().prepareDialogOpen(3));
    EXPECT_EQ(core.calls, (QStringList{QStringLiteral("prune 3 100"), QStringLiteral("stale 3 %1").arg(start)}));
    core.calls.clear();
    // When pruning throws, the error stays inside prepareDialogOpen and the stale call is skipped,
    // so the list holds the prune alone.
    core.failPrune = true;
    EXPECT_NO_THROW(runTask(registry().prepareDialogOpen(3)));
    EXPECT_EQ(core.calls, QStringList{QStringLiteral("prune 3 100")});
}

} // namespace
