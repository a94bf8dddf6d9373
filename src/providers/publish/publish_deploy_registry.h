#pragma once

#include "models/publish/deploy_session.h"
#include "models/publish/deploy_settings.h"
#include "platform/state_container.h"

#include <QCoroTask>

#include <map>
#include <memory>
#include <set>

// One deploy session per site, folded from the core's deploy streams. A run goes on when its
// dialog closes; the session stays until the user acknowledges its end.
class PublishDeployRegistry final : public StateNotifier<PublishDeployRegistryState> {
public:
    explicit PublishDeployRegistry(Ref& ref);
    ~PublishDeployRegistry() override;

    // True when the run started; false when the site already runs one (or is being started)
    // or the start failed, which leaves the session in error.
    QCoro::Task<bool> startDeploy(DeployPlatformKind platform, int32_t siteId, bool reExport,
                                  QString remoteSiteId, QString remoteSiteLabel,
                                  DeploySettings settings);
    // Forgets a finished session (done, error, interrupted); a running one stays.
    void acknowledgeTerminalSession(int32_t siteId);
    // Stops following the site's stream and forgets its session.
    void dismissSession(int32_t siteId);
    // Prunes the site's history and marks runs of earlier application sessions interrupted.
    // Never fails: the dialog opens whatever happens here.
    QCoro::Task<void> prepareDialogOpen(int32_t siteId);
    // The site's deploy history, newest first.
    QCoro::Task<QList<DeployLogEntry>> history(int32_t siteId);

    // The site's export: its stream, its cancel, and the built site as a zip.
    CoreEventStream<ExportEvent> exportSite(int32_t siteId);
    QCoro::Task<void> cancelExport(int32_t siteId);
    QCoro::Task<QByteArray> exportZip(int32_t siteId);

private:
    // A stream being followed; a cancelled one applies nothing more.
    struct Subscription {
        bool cancelled = false;
    };

    QCoro::Task<void> follow(int32_t siteId, std::shared_ptr<Subscription> subscription,
                             DeployParams params);
    void failRun(int32_t siteId, const QString& message);
    void cancelSubscription(int32_t siteId);

    std::map<int32_t, std::shared_ptr<Subscription>> m_subscriptions;
    // Sites between the running check and the stored session, so two quick starts cannot both
    // pass the check.
    std::set<int32_t> m_starting;
};

inline const NotifierProvider<PublishDeployRegistry> publishDeployRegistryProvider;

// The sites whose deploy runs, also after their dialog has closed: the site list and the preview
// show a spinner for each.
inline const DerivedProvider<std::set<int32_t>> runningDeploySiteIdsProvider{
    [](Ref& ref) { return ref.watch(publishDeployRegistryProvider).runningSiteIds(); }};
