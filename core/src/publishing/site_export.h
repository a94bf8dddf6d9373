#pragma once

#include "publishing/preview_log.h"
#include "publishing/site_renderer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corelib::publishing {

// Counts of an export as it goes: pages written, still queued, known in all, failed.
struct ExportCounts {
    uint32_t downloaded = 0;
    uint32_t pending = 0;
    uint32_t discovered = 0;
    uint32_t failed = 0;
};

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    std::string message;
    ExportCounts counts;
    uint64_t bytesWritten = 0;
    int64_t durationMs = 0;
};

// The sites that have an export or a deploy going, each with its stop flag: one run per site,
// so a deploy never packs a folder an export is replacing.
class SiteRuns {
public:
    struct Run {
        std::atomic<bool> stop{false};
        std::string what;
        // Set while the run exports: its log, for publishExportLogPath.
        std::optional<std::filesystem::path> exportLog;
    };

    // The new run; a CallError naming the run already going when there is one.
    std::shared_ptr<Run> claim(int32_t siteId, const std::string& what);
    void release(int32_t siteId, const std::shared_ptr<Run>& run);
    // Asks the site's run to stop (only when it is `what`, when given); false when there is none.
    bool stop(int32_t siteId, const std::string& what = {});
    void stopAll();
    // The log of an export going now (the newest when several go).
    std::optional<std::filesystem::path> exportLog();
    void setExportLog(const std::shared_ptr<Run>& run, std::optional<std::filesystem::path> log);

private:
    std::mutex m_mutex;
    std::map<int32_t, std::shared_ptr<Run>> m_runs;
    std::shared_ptr<Run> m_lastExport;
};

// Builds a site into `dist` through a staging folder, so `dist` is either the whole earlier
// build or the whole new one. Reports counts at most every `progressInterval` (and once at the
// end), stops when the run's stop flag is set (also within a page), and writes its log. A page
// that fails is logged and left out; only a failed index page keeps the earlier build.
class SiteExport {
public:
    using Progress = std::function<void(const ExportCounts&)>;

    SiteExport(SiteRenderer& renderer, std::filesystem::path dist, std::shared_ptr<PreviewLog> log,
               std::chrono::milliseconds progressInterval = std::chrono::milliseconds(100));

    ExportResult run(const std::atomic<bool>& stop, const Progress& progress);

    // "20261215-143000": the local time, for an export's session tag and log name.
    static std::string sessionTag();

private:
    SiteRenderer& m_renderer;
    std::filesystem::path m_dist;
    std::shared_ptr<PreviewLog> m_log;
    std::chrono::milliseconds m_interval;
};

} // namespace corelib::publishing
