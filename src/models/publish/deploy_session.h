#pragma once

#include "bridge/publishing.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

enum class DeploySessionPhase { idle, running, done, error, interrupted };
// The steps of a run in order; the progress page counts steps by this order.
enum class DeployRunPhase { exporting, preparing, uploading, deploying };

inline bool isTerminalDeployPhase(DeploySessionPhase phase) {
    return int(phase) > int(DeploySessionPhase::running);
}

// One site's deploy as the application follows it.
struct DeploySiteSession {
    DeploySessionPhase phase = DeploySessionPhase::idle;
    std::optional<DeployRunPhase> runPhase;
    bool reExport = false;
    // The core sent an export event for this run.
    bool exportEngaged = false;
    std::optional<QString> logId;
    std::optional<QString> platform;
    std::optional<QString> remoteSiteLabel;
    std::optional<QString> remoteSiteId;
    int percent = 0;
    int64_t bytesSent = 0;
    int64_t totalBytes = 0;
    std::optional<QString> deployUrl;
    std::optional<QString> errorMessage;
    std::optional<int64_t> durationMs;
    std::optional<int64_t> distBytes;
    std::optional<QString> exportLogPath;
    int64_t exportDownloaded = 0;
    int64_t exportPending = 0;
    int64_t exportDiscovered = 0;
    int64_t exportFailedCount = 0;

    static const DeploySiteSession& idle();
    bool operator==(const DeploySiteSession&) const = default;
};

struct PublishDeployRegistryState {
    int64_t appSessionStartMs = 0;
    std::map<int32_t, DeploySiteSession> sessionsBySiteId;
    // Grows by one whenever a run ends; history views reload on it.
    int logListRevision = 0;
    // Grows by one on every change of the sessions.
    int sessionGeneration = 0;

    const DeploySiteSession& sessionFor(int32_t siteId) const;
    std::set<int32_t> runningSiteIds() const;
    // Stores `session` (an idle one removes the site) and counts the change.
    PublishDeployRegistryState withSession(int32_t siteId, DeploySiteSession session) const;

    bool operator==(const PublishDeployRegistryState&) const = default;
};

// The core's unsigned counters as signed ones: above the largest signed value, that value.
int64_t clampDeployCounter(uint64_t value);

// What applying one event did besides changing the state.
struct DeployEventEffect {
    // The run ended in failure with this message (for the failure report).
    std::optional<QString> failure;
};

// The state after `event` of `siteId`'s stream.
PublishDeployRegistryState applyDeployEvent(const PublishDeployRegistryState& state, int32_t siteId,
                                            const DeployEvent& event,
                                            DeployEventEffect* effect = nullptr);
// The state after a run of `siteId` failed outside its events (a stream error, a failed start,
// a stream that ended without a result). Absent arguments keep what the session holds.
PublishDeployRegistryState applyDeployFailure(const PublishDeployRegistryState& state,
                                              int32_t siteId, const QString& message,
                                              std::optional<bool> exportEngaged = std::nullopt,
                                              int64_t exportFailedCount = 0,
                                              std::optional<QString> exportLogPath = std::nullopt);
// A stream that ended while its session was still running: an error, so the site can deploy
// again. Any other session stays as it is.
PublishDeployRegistryState applyDeployStreamEnd(const PublishDeployRegistryState& state,
                                                int32_t siteId, DeployEventEffect* effect = nullptr);
