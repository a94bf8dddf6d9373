#pragma once

#include "bridge/publishing.h"
#include "core_bridge/core_call_handler.h"
#include "models/publish/deploy_settings.h"
#include "services/repositories/core_repository.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

// A site's deploys to a hosting platform, its deploy history and its exported build.
class DeployRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    // How many remote projects the credentials reach; the core's error when they do not work.
    QCoro::Task<quint32> validate(DeployPlatformKind kind, DeploySettings settings);
    // The remote projects the platform's credentials reach.
    QCoro::Task<QList<RemoteSite>> remoteSites(DeployPlatformKind kind, DeploySettings settings);

    QCoro::Task<bool> hasBuiltSite(quint32 siteId);
    CoreEventStream<DeployEvent> run(DeployParams params, quint32 siteId);
    // Keeps the newest `keep` runs and marks runs older than the session interrupted.
    QCoro::Task<void> tidyHistory(quint32 siteId, quint32 keep, qint64 sessionStartMs);
    QCoro::Task<QList<DeployLogEntry>> history(qint32 siteId);

    // A fresh build of the whole site, its cancel, and the built site as a zip.
    CoreEventStream<ExportEvent> exportSite(quint32 siteId);
    QCoro::Task<void> cancelExport(quint32 siteId);
    QCoro::Task<QByteArray> exportZip(quint32 siteId);
};

inline const ServiceProvider<DeployRepository> deployRepositoryProvider;
