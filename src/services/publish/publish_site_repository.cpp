#include "services/publish/publish_site_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "services/publish/site_language.h"

CoreLibApi& PublishSiteRepository::core() {
    return m_ref->read(coreLibApiProvider);
}

QCoro::Task<PublishSiteListOut> PublishSiteRepository::list() {
    co_return co_await bridge::publishSiteList(core());
}

QCoro::Task<PublishSiteDetail> PublishSiteRepository::get(qint32 siteId) {
    co_return co_await bridge::publishSiteGet(core(), quint32(siteId));
}

QCoro::Task<PublishSiteListItem> PublishSiteRepository::create(PublishSitePayload payload) {
    co_return co_await bridge::publishSiteCreate(core(), payload);
}

QCoro::Task<PublishSiteListItem> PublishSiteRepository::update(qint32 siteId,
                                                               PublishSitePayload payload) {
    co_return co_await bridge::publishSiteUpdate(core(), quint32(siteId), payload);
}

QCoro::Task<void> PublishSiteRepository::remove(qint32 siteId) {
    co_await bridge::publishSiteDelete(core(), quint32(siteId));
}

QCoro::Task<QString> PublishSiteRepository::previewUrl(qint32 siteId,
                                                       std::optional<QString> themeZipPath) {
    sendInterfaceLanguageForSites(core());
    co_return co_await bridge::publishPreviewUrl(core(), quint32(siteId), themeZipPath);
}

QCoro::Task<QString> PublishSiteRepository::previewRestart(qint32 siteId) {
    sendInterfaceLanguageForSites(core());
    co_return co_await bridge::publishPreviewRestart(core(), quint32(siteId));
}

QCoro::Task<QString> PublishSiteRepository::previewColdRestart(
    qint32 siteId, std::optional<QString> themeZipPath) {
    sendInterfaceLanguageForSites(core());
    co_return co_await bridge::publishPreviewColdRestart(core(), quint32(siteId), themeZipPath);
}

QCoro::Task<void> PublishSiteRepository::previewStop() {
    co_await bridge::publishPreviewStop(core());
}

QCoro::Task<std::optional<QString>> PublishSiteRepository::previewLogPath() {
    co_return co_await bridge::publishPreviewLogPath(core());
}

QCoro::Task<std::optional<QString>> PublishSiteRepository::exportLogPath() {
    co_return co_await bridge::publishExportLogPath(core());
}
