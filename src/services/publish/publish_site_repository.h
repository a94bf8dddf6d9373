#pragma once

#include "bridge/publishing.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class CoreLibApi;

// The core's publish sites and their preview server. Each call fails with a StateError while
// the bridge is not initialised and with the core's CoreCallError when the core refuses.
class PublishSiteRepository {
public:
    explicit PublishSiteRepository(Ref& ref) : m_ref(&ref) {}

    QCoro::Task<PublishSiteListOut> list();
    QCoro::Task<PublishSiteDetail> get(qint32 siteId);
    QCoro::Task<PublishSiteListItem> create(PublishSitePayload payload);
    QCoro::Task<PublishSiteListItem> update(qint32 siteId, PublishSitePayload payload);
    QCoro::Task<void> remove(qint32 siteId);

    // Starts the site's preview server (stopping any other) and answers its address.
    QCoro::Task<QString> previewUrl(qint32 siteId, std::optional<QString> themeZipPath);
    QCoro::Task<QString> previewRestart(qint32 siteId);
    QCoro::Task<QString> previewColdRestart(qint32 siteId, std::optional<QString> themeZipPath);
    QCoro::Task<void> previewStop();
    // The preview server's log file while a preview runs.
    QCoro::Task<std::optional<QString>> previewLogPath();
    // The log file of the site export that runs now.
    QCoro::Task<std::optional<QString>> exportLogPath();

private:
    CoreLibApi& core();

    Ref* m_ref;
};

inline const ServiceProvider<PublishSiteRepository> publishSiteRepositoryProvider;
