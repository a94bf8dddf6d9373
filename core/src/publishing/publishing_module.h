#pragma once

#include "core_api/publishing.h"
#include "library/library.h"
#include "publishing/background_threads.h"
#include "publishing/deploy/deploy_platform.h"
#include "publishing/preview_log.h"
#include "publishing/preview_server.h"
#include "publishing/site_export.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corelib {

// Where deploys go, their transfer limits (tests point them at loopback fakes) and the budget
// of a rendered page.
struct PublishingDeploySetup {
    publishing::DeployEndpoints endpoints = publishing::DeployEndpoints::fromEnvironment();
    publishing::HttpSettings http;
    // At most one progress event per interval on the export and deploy streams.
    std::chrono::milliseconds progressInterval{100};
    // What one page of the preview or of an export may cost.
    publishing::PageLimits pages;
};

// Publish sites, their preview server and its log, site export and deploy. A site publishes the
// notes of one space (under an optional root tag) with a theme and a configuration
// (publishing/site_config.h).
//
// The preview serves one site at a time from <documents>/cache/publish/<site id>/: "theme/"
// holds the installed theme, "site/" the assets the pages use. Pages are rendered from the
// store on each request, so a saved note shows at the next reload. An export builds the whole
// site into "dist/" of that folder; a deploy sends "dist/" to a hosting platform, exporting
// first when asked or when there is none. Exports and deploys run on threads of their own, one
// per site at a time, and report on their event streams, which always end with a final event.
class PublishingModule final : public PublishingCalls {
public:
    // Sends one message to an application channel (the event sinks of streams); false when the
    // application did not take it.
    using PostToChannel = std::function<bool(int64_t channel, const std::vector<uint8_t>& message)>;

    using DeploySetup = PublishingDeploySetup;

    PublishingModule(LibraryAccess library, PostToChannel post, DeploySetup deploy = {});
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
    void publishSetInterfaceLanguage(const std::string& langTag) override;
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
    // For the core's shutdown, which waits for the calls running on its workers: closes the
    // preview server with its connections, asks exports and deploys to stop, and ends the
    // network requests of validations and listings, running or still to come. Returns at once.
    void stopForShutdown();

private:
    struct Site;
    PublishSiteListItem save(std::optional<int32_t> id, const PublishSitePayload& payload);
    std::string startPreview(int32_t siteId, const std::optional<std::string>& themeZip);
    // Stops the preview server and the renders it is waiting for; m_previewMutex is held.
    void stopServer();
    void installTheme(const std::string& themeExpression, const std::optional<std::string>& themeZip,
                      const std::filesystem::path& siteCache);
    std::shared_ptr<publishing::PreviewLog> log(const std::filesystem::path& documents);
    // Builds the site into its dist folder; never throws.
    publishing::ExportResult exportSite(int32_t siteId,
                                        const std::shared_ptr<publishing::SiteRuns::Run>& run,
                                        const std::filesystem::path& logFile,
                                        const publishing::SiteExport::Progress& progress);
    publishing::HttpClient deployHttp(const DeployParams& params);
    // The site as its pages are rendered now: its record, its parsed configuration and the
    // interface's language.
    publishing::SiteRenderer::Site renderedSite(int32_t siteId, const PublishSiteDetail& detail);

    LibraryAccess m_library;
    PostToChannel m_post;
    std::mutex m_previewMutex;
    publishing::PreviewServer m_server;
    std::shared_ptr<publishing::SiteRenderer> m_previewRenderer;
    std::optional<int32_t> m_previewSite;
    std::optional<std::string> m_previewThemeZip;
    std::shared_ptr<publishing::PreviewLog> m_log;
    std::mutex m_languageMutex;
    std::string m_interfaceLanguage = "en";
    DeploySetup m_deploy;
    // Set by stopForShutdown() or when the module closes: requests outside deploy runs, and a
    // validation or listing still waiting on its peer, stop.
    std::atomic<bool> m_closing{false};
    publishing::SiteRuns m_runs;
    // Last: its threads use everything above and are joined first.
    publishing::BackgroundThreads m_threads;
};

} // namespace corelib
