#pragma once

#include "core_api/publishing.h"
#include "library/library.h"
#include "publishing/preview_log.h"
#include "publishing/preview_server.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

// Publish sites, their preview server and its log. A site publishes the notes of one space
// (under an optional root tag) with a theme and a configuration (publishing/site_config.h).
// Site export and deploy are not built in this core yet and answer so.
//
// The preview serves one site at a time from <documents>/cache/publish/<site id>/: "theme/"
// holds the installed theme, "site/" the assets the pages use. Pages are rendered from the
// store on each request, so a saved note shows at the next reload.
class PublishingModule final : public PublishingCalls {
public:
    // Sends one message to an application channel (the event sinks of streams); false when the
    // application did not take it.
    using PostToChannel = std::function<bool(int64_t channel, const std::vector<uint8_t>& message)>;

    PublishingModule(LibraryAccess library, PostToChannel post);
    ~PublishingModule() override;

    PublishSiteListOut publishSiteList() override;
    PublishSiteDetail publishSiteGet(uint32_t siteId) override;
    PublishSiteListItem publishSiteCreate(const PublishSitePayload& payload) override;
    PublishSiteListItem publishSiteUpdate(uint32_t siteId, const PublishSitePayload& payload) override;
    void publishSiteDelete(uint32_t siteId) override;

    std::string publishPreviewUrl(uint32_t siteId,
                                  const std::optional<std::string>& themePackagePath) override;
    std::string publishPreviewRestart(uint32_t siteId) override;
    std::string publishPreviewColdRestart(uint32_t siteId,
                                          const std::optional<std::string>& themePackagePath) override;
    void publishPreviewStop() override;
    std::optional<std::string> publishPreviewLogPath() override;

    std::optional<std::string> publishExportLogPath() override;
    void publishExportSiteStream(EventSinkRef sink, uint32_t siteId, const std::string& options,
                                 bool fresh) override;
    void publishExportCancel(uint32_t siteId) override;
    bool publishDistHasArtifacts(uint32_t siteId) override;
    std::vector<uint8_t> publishExportDistZipBytes(uint32_t siteId) override;
    void deployRun(EventSinkRef sink, const DeployParams& params, uint32_t siteId) override;
    uint32_t deployValidate(const DeployParams& params) override;
    std::vector<RemoteSite> deployListRemoteSites(const DeployParams& params) override;
    std::vector<DeployLogEntry> deployLogList(const std::optional<int32_t>& siteId) override;
    uint64_t deployLogPrune(uint32_t siteId, uint32_t keep) override;
    uint64_t deployLogMarkInterruptedStale(uint32_t siteId, int64_t sessionStartMs) override;

    // Stops the preview server (the library closes or another one opens).
    void stopPreview();

private:
    struct Site;
    PublishSiteListItem save(std::optional<int32_t> id, const PublishSitePayload& payload);
    std::string startPreview(int32_t siteId, const std::optional<std::string>& themeZip);
    void installTheme(const std::string& themeExpression, const std::optional<std::string>& themeZip,
                      const std::filesystem::path& siteCache);
    std::shared_ptr<publishing::PreviewLog> log(const std::filesystem::path& documents);
    void postError(EventSinkRef sink, const std::string& message);

    LibraryAccess m_library;
    PostToChannel m_post;
    std::mutex m_previewMutex;
    publishing::PreviewServer m_server;
    std::optional<int32_t> m_previewSite;
    std::optional<std::string> m_previewThemeZip;
    std::shared_ptr<publishing::PreviewLog> m_log;
};

} // namespace corelib
