#pragma once

#include "core_api/publishing.h"
#include "library/library.h"
#include "publishing/deploy/deploy_platform.h"
#include "publishing/event_stream.h"
#include "publishing/site_export.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corelib::publishing {

// One deploy of a site, from its history entry to the platform's answer. Every run's stream
// ends with done, error or exportFailed; the history entry follows each step and ends as
// "success" or "failed". Nothing it logs or reports holds the token or the platform's keys.
class DeployRun {
public:
    struct Setup {
        int32_t siteId = 0;
        DeployParams params;
        std::shared_ptr<SiteRuns::Run> run;
        LibraryAccess library;
        std::filesystem::path documents;
        std::filesystem::path dist;
        DeployEndpoints endpoints;
        HttpSettings http;
        // Builds the site into `dist`, logging to `logFile`.
        std::function<ExportResult(const std::filesystem::path& logFile,
                                   const SiteExport::Progress& progress)>
            exportSite;
        std::chrono::milliseconds progressInterval{100};
        // Called once, before the stream's last event.
        std::function<void()> onFinish;
    };

    DeployRun(Setup setup, EventStream events);
    void run();

    // Whether `dist` holds a built site (its index page).
    static bool hasBuiltSite(const std::filesystem::path& dist);

private:
    void runSteps(DeployLogEntry& entry);
    void store(const DeployLogEntry& entry);

    Setup m_setup;
    EventStream m_events;
    std::shared_ptr<PreviewLog> m_log;
    Redactor m_redactor;
    // How the run ends when its export failed.
    std::optional<DeployEvent::exportFailed> m_exportFailed;
};

} // namespace corelib::publishing
