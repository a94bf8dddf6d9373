#include "services/repositories/deploy_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "services/publish/site_language.h"

QCoro::Task<quint32> DeployRepository::validate(DeployPlatformKind kind, DeploySettings settings) {
    co_return co_await core().deployValidate(buildDeployParams(kind, QString(), settings));
}

QCoro::Task<QList<RemoteSite>> DeployRepository::remoteSites(DeployPlatformKind kind,
                                                             DeploySettings settings) {
    co_return co_await core().deployListRemoteSites(buildDeployParams(kind, QString(), settings));
}

QCoro::Task<bool> DeployRepository::hasBuiltSite(quint32 siteId) {
    co_return co_await core().publishDistHasArtifacts(siteId);
}

CoreEventStream<DeployEvent> DeployRepository::run(DeployParams params, quint32 siteId) {
    // A deploy exports first when there is no build, or when asked.
    sendInterfaceLanguageForSites(core());
    return core().deployRun(params, siteId);
}

QCoro::Task<void> DeployRepository::tidyHistory(quint32 siteId, quint32 keep,
                                                qint64 sessionStartMs) {
    CoreLibApi& api = core();
    co_await api.deployLogPrune(siteId, keep);
    co_await api.deployLogMarkInterruptedStale(siteId, sessionStartMs);
}

QCoro::Task<QList<DeployLogEntry>> DeployRepository::history(qint32 siteId) {
    co_return co_await core().deployLogList(siteId);
}

CoreEventStream<ExportEvent> DeployRepository::exportSite(quint32 siteId) {
    // Every export builds the whole site: no options, always fresh.
    sendInterfaceLanguageForSites(core());
    return core().publishExportSiteStream(siteId, QString(), true);
}

QCoro::Task<void> DeployRepository::cancelExport(quint32 siteId) {
    co_await core().publishExportCancel(siteId);
}

QCoro::Task<QByteArray> DeployRepository::exportZip(quint32 siteId) {
    co_return co_await core().publishExportDistZipBytes(siteId);
}
