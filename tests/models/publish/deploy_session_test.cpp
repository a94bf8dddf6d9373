// The deploy registry's fold: sequences of core events and the session they leave.
#include "models/publish/deploy_session.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using E = DeployEvent;
using Phase = DeploySessionPhase;
using RP = DeployRunPhase;
constexpr int32_t kSite = 7;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct Folded {
    PublishDeployRegistryState state;
    std::vector<QString> failures;
    const DeploySiteSession& session() const { return state.sessionFor(kSite); }
};

// A running session as a start leaves it, then every event in turn; `streamEnds` adds the end of
// the stream after them.
Folded fold(const std::vector<DeployEvent>& events, bool streamEnds = false, bool reExport = false) {
    DeploySiteSession start;
    start.phase = Phase::running;
    start.runPhase = reExport ? RP::exporting : RP::preparing;
    start.reExport = reExport;
    start.platform = QStringLiteral("vercel");
    Folded out;
    out.state = out.state.withSession(kSite, start);
    for (const DeployEvent& e : events) {
        DeployEventEffect effect;
        out.state = applyDeployEvent(out.state, kSite, e, &effect);
        if (effect.failure)
            out.failures.push_back(*effect.failure);
    }
    if (streamEnds) {
        DeployEventEffect effect;
        out.state = applyDeployStreamEnd(out.state, kSite, &effect);
        if (effect.failure)
            out.failures.push_back(*effect.failure);
    }
    return out;
}

DeployEvent ev(auto value) { return DeployEvent{value}; }

TEST(DeployRegistryFold, EventSequencesLeaveTheSessionTheyDescribe) {
    const QString log = QStringLiteral("/logs/export.log");
    struct Case {
        const char* name;
        std::vector<DeployEvent> events;
        bool streamEnds;
        Phase phase;
        std::optional<RP> runPhase;
        int revisions;
        std::function<void(const DeploySiteSession&)> check;
    };
    const Case cases[] = {
        {"a whole run with its export",
         {ev(E::started{"log-1"}), ev(E::exportStarted{log}), ev(E::exporting{3, 4, 7, 0}),
          ev(E::exportDone{37, 900, log}), ev(E::preparing{}), ev(E::preparingDone{500}),
          ev(E::uploading{250, 500, 50}), ev(E::uploading{500, 500, 100}), ev(E::deploying{}),
          ev(E::done{"https://x.example", 4200})},
         true, Phase::done, std::nullopt, 1,
         [](const DeploySiteSession& s) {
             EXPECT_EQ(s.logId, QStringLiteral("log-1"));
             EXPECT_EQ(s.exportDownloaded, 37);
             EXPECT_TRUE(s.exportEngaged);
             EXPECT_EQ(s.distBytes, 500);
             EXPECT_EQ(s.durationMs, 4200);
             EXPECT_EQ(s.percent, 100);
             EXPECT_EQ(s.deployUrl, QStringLiteral("https://x.example"));
         }},
        {"export done moves on to preparing",
         {ev(E::exportStarted{log}), ev(E::exportDone{37, 1, log})}, false, Phase::running,
         RP::preparing, 0,
         [](const DeploySiteSession& s) { EXPECT_EQ(s.exportDownloaded, 37); }},
        {"done with nothing uploaded keeps no size",
         {ev(E::preparingDone{0}), ev(E::done{"u", 1})}, false, Phase::done, std::nullopt, 1,
         [](const DeploySiteSession& s) { EXPECT_FALSE(s.distBytes); }},
        {"an error during the export keeps its log but not its failures",
         {ev(E::exportStarted{log}), ev(E::exporting{1, 1, 5, 3}), ev(E::error{"boom"})}, false,
         Phase::error, RP::exporting, 1,
         [&](const DeploySiteSession& s) {
             EXPECT_EQ(s.errorMessage, QStringLiteral("boom"));
             EXPECT_EQ(s.exportFailedCount, 0);
             EXPECT_EQ(s.exportLogPath, log);
         }},
        {"a failed export keeps its failures",
         {ev(E::exportFailed{"2 pages failed", log, 3})}, false, Phase::error, RP::preparing, 1,
         [&](const DeploySiteSession& s) {
             EXPECT_EQ(s.exportFailedCount, 3);
             EXPECT_TRUE(s.exportEngaged);
             EXPECT_EQ(s.exportLogPath, log);
         }},
        {"a stream that ends without a result is an error",
         {ev(E::started{"log-2"}), ev(E::preparing{}), ev(E::uploading{1, 2, 50})}, true,
         Phase::error, RP::uploading, 1,
         [](const DeploySiteSession& s) {
             EXPECT_EQ(s.errorMessage, QStringLiteral("The deploy ended without a result"));
         }},
        {"the end after an error changes nothing more",
         {ev(E::error{"refused"})}, true, Phase::error, RP::preparing, 1,
         [](const DeploySiteSession& s) { EXPECT_EQ(s.errorMessage, QStringLiteral("refused")); }},
        {"counters above the signed range stay at its top",
         {ev(E::exporting{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX}),
          ev(E::uploading{UINT64_MAX, UINT64_MAX, 100})},
         false, Phase::running, RP::uploading, 0,
         [](const DeploySiteSession& s) {
             EXPECT_EQ(s.exportDownloaded, kMax);
             EXPECT_EQ(s.exportFailedCount, kMax);
             EXPECT_EQ(s.bytesSent, kMax);
             EXPECT_EQ(s.totalBytes, kMax);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folded f = fold(c.events, c.streamEnds);
        EXPECT_EQ(f.session().phase, c.phase);
        EXPECT_EQ(f.session().runPhase, c.runPhase);
        EXPECT_EQ(f.state.logListRevision, c.revisions);
        EXPECT_EQ(f.failures.size(), c.phase == Phase::error ? 1u : 0u);
        EXPECT_EQ(f.state.runningSiteIds().count(kSite), c.phase == Phase::running ? 1u : 0u);
        c.check(f.session());
    }
}

TEST(DeployRegistryFold, SessionsComeAndGoWithTheirGeneration) {
    PublishDeployRegistryState state;
    EXPECT_EQ(state.sessionFor(3), DeploySiteSession::idle());
    EXPECT_TRUE(state.runningSiteIds().empty());
    // An event for a site without a session starts from the idle one.
    state = applyDeployEvent(state, 3, DeployEvent{E::started{"x"}});
    EXPECT_EQ(state.sessionGeneration, 1);
    EXPECT_EQ(state.runningSiteIds(), std::set<int32_t>{3});
    state = state.withSession(3, DeploySiteSession::idle());
    EXPECT_TRUE(state.sessionsBySiteId.empty());
    EXPECT_EQ(state.sessionGeneration, 2);
    // The stream end of an idle site changes nothing.
    EXPECT_EQ(applyDeployStreamEnd(state, 3), state);
}

} // namespace
