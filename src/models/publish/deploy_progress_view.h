#pragma once

#include "bridge/publishing.h"
#include "models/publish/deploy_session.h"

#include <QString>

#include <cstdint>
#include <optional>

class AppLocalizations;

// What the progress page draws, from a live session or from a history entry.
struct DeployProgressView {
    enum class Kind { running, done, error, interrupted };
    // How a step label is drawn.
    enum class StepState { idle, completed, active };

    QString title;
    Kind kind = Kind::running;
    std::optional<DeployRunPhase> runPhase;
    // The run has no export step: Export counts as completed.
    bool exportSkipped = false;
    int percent = 0;
    int64_t bytesSent = 0;
    int64_t totalBytes = 0;
    std::optional<int64_t> durationMs;
    std::optional<int64_t> distBytes;
    std::optional<QString> deployUrl;
    std::optional<QString> errorMessage;
    bool showUrlActions = false;
    std::optional<QString> exportLogPath;
    int64_t exportDownloaded = 0;
    int64_t exportPending = 0;
    int64_t exportDiscovered = 0;
    int64_t exportFailedCount = 0;

    static DeployProgressView fromSession(const AppLocalizations* l10n, const DeploySiteSession& session);
    static DeployProgressView fromLog(const AppLocalizations* l10n, const DeployLogEntry& entry);
    // Export, Prepare, Upload, Deploy.
    StepState step(DeployRunPhase step) const;

    bool operator==(const DeployProgressView&) const = default;
};
