#include "providers/publish/publish_deploy_registry.h"

#include "analytics/analytics_service.h"
#include "models/publish/deploy_error_text.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/repositories/deploy_repository.h"

#include <QDateTime>
#include <QPointer>

namespace {

PublishDeployRegistryState initialState() {
    PublishDeployRegistryState state;
    state.appSessionStartMs = QDateTime::currentMSecsSinceEpoch();
    return state;
}

} // namespace

PublishDeployRegistry::PublishDeployRegistry(Ref& ref) : StateNotifier(ref, initialState()) {}

PublishDeployRegistry::~PublishDeployRegistry() {
    for (auto& [siteId, subscription] : m_subscriptions)
        subscription->cancelled = true;
}

void PublishDeployRegistry::cancelSubscription(int32_t siteId) {
    const auto it = m_subscriptions.find(siteId);
    if (it == m_subscriptions.end())
        return;
    it->second->cancelled = true;
    m_subscriptions.erase(it);
}

void PublishDeployRegistry::failRun(int32_t siteId, const QString& message) {
    setState(applyDeployFailure(state(), siteId, message));
    ref().read(analyticsServiceProvider).trackFailure(QStringLiteral("deploy_fail"), nullptr, message);
}

QCoro::Task<bool> PublishDeployRegistry::startDeploy(DeployPlatformKind platform, int32_t siteId,
                                                     bool reExport, QString remoteSiteId,
                                                     QString remoteSiteLabel,
                                                     DeploySettings settings) {
    if (state().sessionFor(siteId).phase == DeploySessionPhase::running || m_starting.count(siteId))
        co_return false;
    m_starting.insert(siteId);
    cancelSubscription(siteId);
    QPointer<PublishDeployRegistry> self(this);

    DeployRunPhase first = DeployRunPhase::exporting;
    if (!reExport) {
        try {
            if (co_await ref().read(deployRepositoryProvider).hasBuiltSite(quint32(siteId)))
                first = DeployRunPhase::preparing;
        } catch (const std::exception& e) {
            Logger::instance().error(QStringLiteral("[Deploy] checking the built site failed: "), e);
        }
    }
    if (!self || self->isDisposed())
        co_return false;
    m_starting.erase(siteId);

    DeploySiteSession session;
    session.phase = DeploySessionPhase::running;
    session.runPhase = first;
    session.reExport = reExport;
    session.platform = deployPlatformWireValue(platform);
    session.remoteSiteLabel = remoteSiteLabel;
    session.remoteSiteId = remoteSiteId;
    setState(state().withSession(siteId, session));

    auto subscription = std::make_shared<Subscription>();
    m_subscriptions[siteId] = subscription;
    // The run has started from here on: a stream that cannot be opened ends it in the error
    // phase, which the progress page shows, so the answer stays true.
    fireAndForget(follow(siteId, subscription,
                         buildDeployParams(platform, remoteSiteId, settings, reExport)),
                  QStringLiteral("[Deploy] following a deploy"));
    co_return true;
}

QCoro::Task<void> PublishDeployRegistry::follow(int32_t siteId,
                                                std::shared_ptr<Subscription> subscription,
                                                DeployParams params) {
    QPointer<PublishDeployRegistry> self(this);
    const auto live = [&] { return self && !self->isDisposed() && !subscription->cancelled; };
    try {
        CoreEventStream<DeployEvent> stream =
            ref().read(deployRepositoryProvider).run(params, quint32(siteId));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (!live())
                co_return;
            DeployEventEffect effect;
            setState(applyDeployEvent(state(), siteId, *it, &effect));
            if (effect.failure)
                ref().read(analyticsServiceProvider)
                    .trackFailure(QStringLiteral("deploy_fail"), nullptr, *effect.failure);
            co_await ++it;
        }
    } catch (const std::exception& e) {
        if (!live())
            co_return;
        Logger::instance().error(QStringLiteral("[Deploy] the deploy stream failed: "), e);
        failRun(siteId, deployErrorDetail(e));
    }
    if (!live())
        co_return;
    if (m_subscriptions.count(siteId) && m_subscriptions[siteId] == subscription)
        m_subscriptions.erase(siteId);
    // A stream that ended without a result would leave the site running for good.
    DeployEventEffect effect;
    setState(applyDeployStreamEnd(state(), siteId, &effect));
    if (effect.failure)
        ref().read(analyticsServiceProvider)
            .trackFailure(QStringLiteral("deploy_fail"), nullptr, *effect.failure);
}

void PublishDeployRegistry::acknowledgeTerminalSession(int32_t siteId) {
    if (isTerminalDeployPhase(state().sessionFor(siteId).phase))
        dismissSession(siteId);
}

void PublishDeployRegistry::dismissSession(int32_t siteId) {
    cancelSubscription(siteId);
    setState(state().withSession(siteId, DeploySiteSession::idle()));
}

QCoro::Task<void> PublishDeployRegistry::prepareDialogOpen(int32_t siteId) {
    const int64_t sessionStart = state().appSessionStartMs;
    try {
        co_await ref().read(deployRepositoryProvider).tidyHistory(quint32(siteId), 100, sessionStart);
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] tidying the deploy history failed: "), e);
    }
}

QCoro::Task<QList<DeployLogEntry>> PublishDeployRegistry::history(int32_t siteId) {
    co_return co_await ref().read(deployRepositoryProvider).history(siteId);
}

CoreEventStream<ExportEvent> PublishDeployRegistry::exportSite(int32_t siteId) {
    return ref().read(deployRepositoryProvider).exportSite(quint32(siteId));
}

QCoro::Task<void> PublishDeployRegistry::cancelExport(int32_t siteId) {
    co_await ref().read(deployRepositoryProvider).cancelExport(quint32(siteId));
}

QCoro::Task<QByteArray> PublishDeployRegistry::exportZip(int32_t siteId) {
    co_return co_await ref().read(deployRepositoryProvider).exportZip(quint32(siteId));
}
