#include "publishing/site_export.h"

#include "publishing/publish_files.h"
#include "wire.h"

#include <ctime>

namespace corelib::publishing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::shared_ptr<SiteRuns::Run> SiteRuns::claim(int32_t siteId, const std::string& what) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_runs.find(siteId); it != m_runs.end())
        throw CallError("The site is busy: " + it->second->what + " is still running");
    auto run = std::make_shared<Run>();
    run->what = what;
    m_runs[siteId] = run;
    return run;
}

void SiteRuns::release(int32_t siteId, const std::shared_ptr<Run>& run) {
    std::lock_guard lock(m_mutex);
    if (const auto it = m_runs.find(siteId); it != m_runs.end() && it->second == run)
        m_runs.erase(it);
    if (m_lastExport == run)
        m_lastExport.reset();
}

bool SiteRuns::stop(int32_t siteId, const std::string& what) {
    std::lock_guard lock(m_mutex);
    const auto it = m_runs.find(siteId);
    if (it == m_runs.end() || (!what.empty() && it->second->what != what))
        return false;
    it->second->stop = true;
    return true;
}

void SiteRuns::stopAll() {
    std::lock_guard lock(m_mutex);
    for (auto& [id, run] : m_runs)
        run->stop = true;
}

std::optional<fs::path> SiteRuns::exportLog() {
    std::lock_guard lock(m_mutex);
    if (!m_lastExport)
        return std::nullopt;
    return m_lastExport->exportLog;
}

void SiteRuns::setExportLog(const std::shared_ptr<Run>& run, std::optional<fs::path> log) {
    std::lock_guard lock(m_mutex);
    run->exportLog = std::move(log);
    if (run->exportLog)
        m_lastExport = run;
    else if (m_lastExport == run)
        m_lastExport.reset();
}

namespace {

class ExportObserver final : public BuildObserver {
public:
    ExportObserver(const std::atomic<bool>& stop, const SiteExport::Progress& progress,
                   PreviewLog& log, std::chrono::milliseconds interval)
        : m_stop(stop), m_progress(progress), m_log(log), m_interval(interval) {}

    void planned(uint32_t pages) override {
        counts.discovered = pages;
        counts.pending = pages;
        m_log.info("found " + std::to_string(pages) + " pages to build");
        report(true);
    }
    void written(const std::string& page) override {
        ++counts.downloaded;
        --counts.pending;
        m_log.write(PreviewLog::Level::debug, "built " + page);
        report(false);
    }
    void failed(const std::string& page, const std::string& reason) override {
        ++counts.failed;
        --counts.pending;
        m_log.error("cannot build " + page + ": " + reason);
        report(false);
    }
    bool cancelled() override { return m_stop.load(); }

    // The last counts, whatever the interval.
    void flush() { report(true); }

    ExportCounts counts;

private:
    void report(bool always) {
        if (!m_progress)
            return;
        const auto now = Clock::now();
        if (!always && m_sentOnce && now - m_lastSent < m_interval)
            return;
        m_sentOnce = true;
        m_lastSent = now;
        m_progress(counts);
    }

    const std::atomic<bool>& m_stop;
    const SiteExport::Progress& m_progress;
    PreviewLog& m_log;
    std::chrono::milliseconds m_interval;
    bool m_sentOnce = false;
    Clock::time_point m_lastSent;
};

} // namespace

SiteExport::SiteExport(SiteRenderer& renderer, fs::path dist, std::shared_ptr<PreviewLog> log,
                       std::chrono::milliseconds progressInterval)
    : m_renderer(renderer), m_dist(std::move(dist)), m_log(std::move(log)),
      m_interval(progressInterval) {}

std::string SiteExport::sessionTag() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

ExportResult SiteExport::run(const std::atomic<bool>& stop, const Progress& progress) {
    const auto begin = Clock::now();
    ExportResult result;
    ExportObserver observer(stop, progress, *m_log, m_interval);
    fs::path staging;
    std::error_code ec;
    try {
        removeLeftoverFolders(m_dist);
        staging = makeStagingFolder(m_dist);
        const SiteBuildReport report = m_renderer.buildAll(staging, &observer);
        result.bytesWritten = report.bytesWritten;
        if (report.indexFailed) {
            // A site without its front page is no site: the earlier build stays.
            result.message = std::to_string(report.failed) +
                             (report.failed == 1 ? " page" : " pages") +
                             " could not be built, the index among them; the export log names them";
        } else if (stop.load()) {
            throw BuildCancelled();
        } else {
            // Any other page that failed is left out; the log names it.
            replaceFolder(staging, m_dist);
            staging.clear();
            result.ok = true;
        }
    } catch (const BuildCancelled&) {
        result.cancelled = true;
        result.message = "The export was cancelled";
    } catch (const std::exception& e) {
        result.message = std::string("The export failed: ") + e.what();
    }
    if (!staging.empty())
        fs::remove_all(staging, ec);
    observer.flush();
    result.counts = observer.counts;
    result.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    if (result.ok && result.counts.failed > 0)
        m_log->warn("export done without " + std::to_string(result.counts.failed) +
                    (result.counts.failed == 1 ? " page" : " pages") +
                    " that could not be built: " + std::to_string(result.counts.downloaded) +
                    " pages, " + std::to_string(result.bytesWritten) + " bytes in " +
                    std::to_string(result.durationMs) + " ms");
    else if (result.ok)
        m_log->info("export done: " + std::to_string(result.counts.downloaded) + " pages, " +
                    std::to_string(result.bytesWritten) + " bytes in " +
                    std::to_string(result.durationMs) + " ms");
    else if (result.cancelled)
        m_log->warn(result.message);
    else
        m_log->error(result.message);
    return result;
}

} // namespace corelib::publishing
