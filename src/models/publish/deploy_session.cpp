#include "models/publish/deploy_session.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>

#include <limits>
#include <type_traits>

const DeploySiteSession& DeploySiteSession::idle() {
    static const DeploySiteSession session;
    return session;
}

const DeploySiteSession& PublishDeployRegistryState::sessionFor(int32_t siteId) const {
    const auto it = sessionsBySiteId.find(siteId);
    return it == sessionsBySiteId.end() ? DeploySiteSession::idle() : it->second;
}

std::set<int32_t> PublishDeployRegistryState::runningSiteIds() const {
    std::set<int32_t> out;
    for (const auto& [id, session] : sessionsBySiteId)
        if (session.phase == DeploySessionPhase::running)
            out.insert(id);
    return out;
}

PublishDeployRegistryState PublishDeployRegistryState::withSession(int32_t siteId,
                                                                   DeploySiteSession session) const {
    PublishDeployRegistryState next = *this;
    if (session.phase == DeploySessionPhase::idle)
        next.sessionsBySiteId.erase(siteId);
    else
        next.sessionsBySiteId[siteId] = std::move(session);
    ++next.sessionGeneration;
    return next;
}

int64_t clampDeployCounter(uint64_t value) {
    constexpr auto kMax = uint64_t(std::numeric_limits<int64_t>::max());
    return value > kMax ? std::numeric_limits<int64_t>::max() : int64_t(value);
}

PublishDeployRegistryState applyDeployFailure(const PublishDeployRegistryState& state,
                                              int32_t siteId, const QString& message,
                                              std::optional<bool> exportEngaged,
                                              int64_t exportFailedCount,
                                              std::optional<QString> exportLogPath) {
    DeploySiteSession s = state.sessionFor(siteId);
    s.phase = DeploySessionPhase::error;
    s.errorMessage = message;
    s.exportFailedCount = exportFailedCount;
    if (exportLogPath)
        s.exportLogPath = std::move(exportLogPath);
    if (exportEngaged)
        s.exportEngaged = *exportEngaged;
    PublishDeployRegistryState next = state.withSession(siteId, std::move(s));
    ++next.logListRevision;
    return next;
}

PublishDeployRegistryState applyDeployEvent(const PublishDeployRegistryState& state, int32_t siteId,
                                            const DeployEvent& event, DeployEventEffect* effect) {
    DeploySiteSession s = state.sessionFor(siteId);
    int revisions = 0;
    std::optional<PublishDeployRegistryState> failed;
    const auto fail = [&](const QString& message, std::optional<bool> engaged, int64_t count,
                          std::optional<QString> logPath) {
        failed = applyDeployFailure(state, siteId, message, engaged, count, std::move(logPath));
        if (effect)
            effect->failure = message;
    };
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DeployEvent::started>) {
                s.logId = e.logId;
                s.phase = DeploySessionPhase::running;
            } else if constexpr (std::is_same_v<E, DeployEvent::exportStarted>) {
                s.phase = DeploySessionPhase::running;
                s.runPhase = DeployRunPhase::exporting;
                s.exportEngaged = true;
                s.exportLogPath = e.logPath;
            } else if constexpr (std::is_same_v<E, DeployEvent::exporting>) {
                s.runPhase = DeployRunPhase::exporting;
                s.exportEngaged = true;
                s.exportDownloaded = clampDeployCounter(e.downloaded);
                s.exportPending = clampDeployCounter(e.pending);
                s.exportDiscovered = clampDeployCounter(e.discovered);
                s.exportFailedCount = clampDeployCounter(e.failedCount);
            } else if constexpr (std::is_same_v<E, DeployEvent::exportDone>) {
                s.runPhase = DeployRunPhase::preparing;
                s.exportLogPath = e.logPath;
                s.exportDownloaded = clampDeployCounter(e.pages);
            } else if constexpr (std::is_same_v<E, DeployEvent::exportFailed>) {
                fail(e.message, true, clampDeployCounter(e.failedCount), e.logPath);
            } else if constexpr (std::is_same_v<E, DeployEvent::preparing>) {
                s.phase = DeploySessionPhase::running;
                s.runPhase = DeployRunPhase::preparing;
            } else if constexpr (std::is_same_v<E, DeployEvent::preparingDone>) {
                s.runPhase = DeployRunPhase::uploading;
                s.totalBytes = clampDeployCounter(e.totalBytes);
            } else if constexpr (std::is_same_v<E, DeployEvent::uploading>) {
                s.runPhase = DeployRunPhase::uploading;
                s.bytesSent = clampDeployCounter(e.bytesSent);
                s.totalBytes = clampDeployCounter(e.totalBytes);
                s.percent = int(std::min<quint32>(e.percent, 100));
            } else if constexpr (std::is_same_v<E, DeployEvent::deploying>) {
                s.runPhase = DeployRunPhase::deploying;
            } else if constexpr (std::is_same_v<E, DeployEvent::done>) {
                s.phase = DeploySessionPhase::done;
                s.runPhase.reset();
                s.deployUrl = e.deployUrl;
                s.durationMs = clampDeployCounter(e.durationMs);
                if (s.totalBytes >= 1)
                    s.distBytes = s.totalBytes;
                revisions = 1;
            } else if constexpr (std::is_same_v<E, DeployEvent::error>) {
                fail(e.message, std::nullopt, 0, std::nullopt);
            }
        },
        event.value);
    if (failed)
        return *failed;
    PublishDeployRegistryState next = state.withSession(siteId, std::move(s));
    next.logListRevision += revisions;
    return next;
}

PublishDeployRegistryState applyDeployStreamEnd(const PublishDeployRegistryState& state,
                                                int32_t siteId, DeployEventEffect* effect) {
    if (state.sessionFor(siteId).phase != DeploySessionPhase::running)
        return state;
    const QString message = QCoreApplication::translate("DeploySession", "The deploy ended without a result");
    if (effect)
        effect->failure = message;
    return applyDeployFailure(state, siteId, message);
}
