#include "models/publish/deploy_progress_view.h"

#include <gtest/gtest.h>

namespace {

using Kind = DeployProgressView::Kind;
using Step = DeployProgressView::StepState;
using RP = DeployRunPhase;

DeployLogEntry entry(const char* status, qint64 distBytes = 0, const char* url = "", const char* error = "") {
    DeployLogEntry e;
    e.platform = QStringLiteral("edgeone");
    e.remoteSiteLabel = QStringLiteral("Travel");
    e.status = QString::fromUtf8(status);
    e.distBytes = distBytes;
    e.deployUrl = QString::fromUtf8(url);
    e.errorMessage = QString::fromUtf8(error);
    return e;
}

TEST(DeployProgressView, HistoryEntries) {
    const auto uploading = DeployProgressView::fromLog(nullptr, entry("uploading", 2048));
    EXPECT_EQ(uploading.title, QStringLiteral("EdgeOne (China) · Travel"));
    EXPECT_EQ(uploading.kind, Kind::running);
    EXPECT_EQ(uploading.runPhase, RP::uploading);
    EXPECT_EQ(uploading.percent, 100);
    EXPECT_EQ(uploading.bytesSent, 0);
    EXPECT_EQ(uploading.totalBytes, 2048);
    EXPECT_EQ(DeployProgressView::fromLog(nullptr, entry("preparing")).runPhase, RP::preparing);
    EXPECT_EQ(DeployProgressView::fromLog(nullptr, entry("some-step")).runPhase, RP::preparing);

    const auto done = DeployProgressView::fromLog(nullptr, entry("success", 10, ""));
    EXPECT_EQ(done.kind, Kind::done);
    EXPECT_FALSE(done.showUrlActions);
    EXPECT_FALSE(done.deployUrl);
    EXPECT_TRUE(DeployProgressView::fromLog(nullptr, entry("success", 10, "https://x")).showUrlActions);
    const auto failed = DeployProgressView::fromLog(nullptr, entry("failed"));
    EXPECT_EQ(failed.kind, Kind::error);
    EXPECT_FALSE(failed.errorMessage);
    // A stored core message is shown as a sentence, never with its wrapper.
    EXPECT_EQ(DeployProgressView::fromLog(nullptr, entry("failed", 0, "", "CoreCallError(Netlify answered 401: no)"))
                  .errorMessage,
              QStringLiteral("Netlify did not accept the token. Check the token in Settings, then try again."));
    EXPECT_EQ(DeployProgressView::fromLog(nullptr, entry("interrupted")).kind, Kind::interrupted);
}

TEST(DeployProgressView, StepsOfALiveSession) {
    DeploySiteSession s;
    s.phase = DeploySessionPhase::running;
    s.runPhase = RP::preparing;
    // No export in this run: Export reads completed while Prepare is active.
    auto v = DeployProgressView::fromSession(nullptr, s);
    EXPECT_EQ(v.title, QStringLiteral("Deploy progress"));
    EXPECT_EQ(v.step(RP::exporting), Step::completed);
    EXPECT_EQ(v.step(RP::preparing), Step::active);
    EXPECT_EQ(v.step(RP::uploading), Step::idle);
    s.reExport = true;
    s.runPhase = RP::exporting;
    v = DeployProgressView::fromSession(nullptr, s);
    EXPECT_EQ(v.step(RP::exporting), Step::active);
    EXPECT_EQ(v.step(RP::preparing), Step::idle);
    s.runPhase = RP::deploying;
    v = DeployProgressView::fromSession(nullptr, s);
    EXPECT_EQ(v.step(RP::uploading), Step::completed);
    EXPECT_EQ(v.step(RP::deploying), Step::active);

    s.phase = DeploySessionPhase::error;
    s.platform = QStringLiteral("netlify");
    v = DeployProgressView::fromSession(nullptr, s);
    EXPECT_EQ(v.title, QStringLiteral("Netlify"));
    EXPECT_FALSE(v.runPhase);
    EXPECT_EQ(v.step(RP::exporting), Step::idle);
    s.phase = DeploySessionPhase::done;
    s.remoteSiteLabel = QStringLiteral(" Travel ");
    v = DeployProgressView::fromSession(nullptr, s);
    EXPECT_EQ(v.title, QStringLiteral("Netlify · Travel"));
    EXPECT_EQ(v.step(RP::deploying), Step::active);
    EXPECT_TRUE(v.showUrlActions);
}

} // namespace
