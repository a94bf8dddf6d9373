#include "publishing/publishing_module.h"

#include "markdown/markdown_html_renderer.h"
#include "publishing/deploy/deploy_log_store.h"
#include "publishing/deploy/deploy_run.h"
#include "publishing/dist_zip.h"
#include "publishing/event_stream.h"
#include "publishing/publish_files.h"
#include "publishing/publish_sites_store.h"
#include "publishing/site_config.h"
#include "publishing/site_notes.h"
#include "publishing/site_renderer.h"
#include "publishing/theme_package.h"
#include "spaces/spaces_store.h"
#include "store/sqlite_connection.h"
#include "wire.h"

#include <sys/stat.h>

#include <cstring>

namespace corelib {

namespace fs = std::filesystem;
using namespace publishing;

namespace {

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool isInboxId(const std::string& id) {
    if (id.empty())
        return true;
    std::string lower;
    for (char c : id)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "inbox";
}

// The store lives at <documents>/data/core.sqlite3 (Store::databasePath).
fs::path documentsOf(Library& library) {
    return library.store().path().parent_path().parent_path();
}

fs::path siteCacheDir(const fs::path& documents, int32_t siteId) {
    return documents / "cache" / "publish" / std::to_string(siteId);
}

// A bundled theme's files as one number: a theme changed by a newer version of the application
// is installed again over the copy an older one left in the site's cache.
std::string bundledThemeFingerprint(const BundledTheme& theme) {
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    const auto add = [&hash](const unsigned char* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
    };
    for (const BundledThemeFile& file : theme.files) {
        add(reinterpret_cast<const unsigned char*>(file.path), std::strlen(file.path) + 1);
        add(file.data, file.size);
    }
    return std::to_string(hash);
}

// What the installed theme was made from, so a preview installs it again only when that changes.
std::string themeSourceKey(const std::string& expression, const std::optional<std::string>& zip) {
    if (!zip)
        return "bundled:" + expression + ":" + bundledThemeFingerprint(bundledThemeFor(expression));
    struct stat st {};
    if (::stat(zip->c_str(), &st) != 0)
        return "zip:" + *zip;
    return "zip:" + *zip + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
}

CallError siteNotFound(int32_t id) {
    return CallError("publish site " + std::to_string(id) + " does not exist");
}

} // namespace

PublishingModule::PublishingModule(LibraryAccess library, PostToChannel post, DeploySetup deploy)
    : m_library(std::move(library)), m_post(std::move(post)), m_deploy(std::move(deploy)) {}

PublishingModule::~PublishingModule() {
    // Exports stop within their current page, deploys and validations within their current
    // transfer.
    m_closing = true;
    m_runs.stopAll();
    m_threads.joinAll();
    stopPreview();
}

std::shared_ptr<PreviewLog> PublishingModule::log(const fs::path& documents) {
    const fs::path file = documents / "logs" / "publish-preview.log";
    if (!m_log || m_log->path() != file)
        m_log = std::make_shared<PreviewLog>(file);
    return m_log;
}

PublishSiteListOut PublishingModule::publishSiteList() {
    return m_library()->access().read([](SqliteConnection& c) {
        PublishSiteListOut out;
        for (const SiteRecord& site : PublishSitesStore(c).all())
            out.items.push_back(site.item());
        return out;
    });
}

PublishSiteDetail PublishingModule::publishSiteGet(uint32_t siteId) {
    return m_library()->access().read([&](SqliteConnection& c) {
        const std::optional<SiteRecord> site = PublishSitesStore(c).find(int32_t(siteId));
        if (!site)
            throw siteNotFound(int32_t(siteId));
        return site->detail;
    });
}

PublishSiteListItem PublishingModule::save(std::optional<int32_t> id,
                                           const PublishSitePayload& payload) {
    SiteRecord site;
    site.detail.title = trim(payload.title);
    if (site.detail.title.empty())
        throw CallError("a publish site needs a name");
    const std::string space = trim(payload.spaceId);
    site.detail.spaceId = isInboxId(space) ? std::string() : space;
    site.detail.theme = trim(payload.theme);
    if (site.detail.theme.empty())
        site.detail.theme = "sitrox/paper";
    if (payload.contentTagRoot) {
        std::string root = trim(*payload.contentTagRoot);
        while (!root.empty() && root.front() == '/')
            root.erase(0, 1);
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        if (!root.empty())
            site.detail.contentTagRoot = root;
    }
    site.detail.configJson = trim(payload.configJson).empty() ? "{}" : payload.configJson;
    parseSiteConfig(site.detail.configJson); // refuses what a site could not use
    const auto library = m_library();
    return library->access().write([&](SqliteConnection& c) {
        if (!site.detail.spaceId.empty() && !SpacesStore(c).exists(site.detail.spaceId))
            throw CallError("the space " + site.detail.spaceId + " does not exist");
        PublishSitesStore sites(c);
        site.updatedMs = library->now();
        if (!id) {
            site.createdMs = site.updatedMs;
            site.detail.id = sites.insert(site);
            return site.item();
        }
        const std::optional<SiteRecord> stored = sites.find(*id);
        if (!stored)
            throw siteNotFound(*id);
        site.detail.id = *id;
        site.createdMs = stored->createdMs;
        sites.update(site);
        return site.item();
    });
}

PublishSiteListItem PublishingModule::publishSiteCreate(const PublishSitePayload& payload) {
    return save(std::nullopt, payload);
}

PublishSiteListItem PublishingModule::publishSiteUpdate(uint32_t siteId,
                                                        const PublishSitePayload& payload) {
    return save(int32_t(siteId), payload);
}

void PublishingModule::publishSiteDelete(uint32_t siteId) {
    const auto library = m_library();
    library->access().write([&](SqliteConnection& c) {
        if (!PublishSitesStore(c).remove(int32_t(siteId)))
            throw siteNotFound(int32_t(siteId));
        DeployLogStore(c).removeSite(int32_t(siteId));
    });
    m_runs.stop(int32_t(siteId));
    const fs::path documents = documentsOf(*library);
    std::lock_guard lock(m_previewMutex);
    if (m_previewSite == int32_t(siteId)) {
        stopServer();
        m_previewSite.reset();
        log(documents)->info("preview stopped: site " + std::to_string(siteId) + " was deleted");
    }
    std::error_code ec;
    fs::remove_all(siteCacheDir(documents, int32_t(siteId)), ec);
}

void PublishingModule::installTheme(const std::string& themeExpression,
                                    const std::optional<std::string>& themeZip,
                                    const fs::path& siteCache) {
    const fs::path themeDir = siteCache / "theme";
    const fs::path marker = siteCache / "theme.source";
    const std::string key = themeSourceKey(themeExpression, themeZip);
    if (fs::is_directory(themeDir) && readFileBytes(marker) == key)
        return;
    const std::shared_ptr<PreviewLog> previewLog = m_log;
    if (themeZip) {
        std::error_code ec;
        if (!fs::is_regular_file(*themeZip, ec))
            throw CallError("theme zip not found: " + *themeZip);
        installThemeZip(*themeZip, themeDir);
        if (previewLog)
            previewLog->info("theme installed from " + fs::path(*themeZip).filename().string());
    } else {
        const BundledTheme& theme = bundledThemeFor(themeExpression);
        installBundledTheme(theme, themeDir);
        if (previewLog)
            previewLog->info("theme installed: " + theme.owner + "/" + theme.name + "@" + theme.version);
    }
    writeFileBytes(marker, key);
}

std::string PublishingModule::startPreview(int32_t siteId,
                                           const std::optional<std::string>& themeZip) {
    const auto library = m_library();
    const fs::path documents = documentsOf(*library);
    const std::shared_ptr<PreviewLog> previewLog = log(documents);
    const PublishSiteDetail detail = publishSiteGet(uint32_t(siteId));
    try {
        SiteRenderer::Site site = renderedSite(siteId, detail);
        const fs::path cache = siteCacheDir(documents, siteId);
        installTheme(detail.theme, themeZip, cache);
        auto renderer = std::make_shared<SiteRenderer>(
            std::move(site), cache / "theme", cache / "site", documents,
            librarySiteSource(m_library),
            [](const std::string& markdown) { return md::MarkdownHtmlRenderer::render(markdown); },
            m_deploy.pages);
        stopServer();
        m_previewSite.reset();
        const std::string url = m_server.start(
            [renderer](const std::string& path, const std::string& base) {
                return renderer->render(path, base);
            },
            previewLog);
        m_previewRenderer = renderer;
        m_previewSite = siteId;
        m_previewThemeZip = themeZip;
        previewLog->info("preview of site " + std::to_string(siteId) + " (" + detail.title + ") started");
        return url;
    } catch (const std::exception& e) {
        previewLog->error("preview of site " + std::to_string(siteId) + " failed: " + e.what());
        throw;
    }
}

SiteRenderer::Site PublishingModule::renderedSite(int32_t siteId, const PublishSiteDetail& detail) {
    SiteRenderer::Site site;
    site.id = siteId;
    site.title = detail.title;
    site.scope = {detail.spaceId, detail.contentTagRoot};
    site.config = parseSiteConfig(detail.configJson);
    std::lock_guard lock(m_languageMutex);
    site.interfaceLanguage = m_interfaceLanguage;
    return site;
}

void PublishingModule::publishSetInterfaceLanguage(const std::string& langTag) {
    std::lock_guard lock(m_languageMutex);
    m_interfaceLanguage = langTag.empty() ? std::string("en") : langTag;
}

std::string PublishingModule::publishPreviewUrl(uint32_t siteId,
                                                const std::optional<std::string>& themePackagePath) {
    std::lock_guard lock(m_previewMutex);
    return startPreview(int32_t(siteId), themePackagePath);
}

std::string PublishingModule::publishPreviewRestart(uint32_t siteId) {
    std::lock_guard lock(m_previewMutex);
    // A restart keeps the theme the running preview was given.
    const std::optional<std::string> zip =
        m_previewSite == int32_t(siteId) ? m_previewThemeZip : std::nullopt;
    return startPreview(int32_t(siteId), zip);
}

std::string PublishingModule::publishPreviewColdRestart(
    uint32_t siteId, const std::optional<std::string>& themePackagePath) {
    const fs::path documents = documentsOf(*m_library());
    std::lock_guard lock(m_previewMutex);
    stopServer();
    m_previewSite.reset();
    std::error_code ec;
    fs::remove_all(siteCacheDir(documents, int32_t(siteId)), ec);
    log(documents)->info("site cache of site " + std::to_string(siteId) + " cleared");
    return startPreview(int32_t(siteId), themePackagePath);
}

void PublishingModule::stopServer() {
    // Pages being rendered end at once, so the server's threads are free to be joined.
    if (m_previewRenderer)
        m_previewRenderer->stopRendering();
    m_server.stop();
    m_previewRenderer.reset();
}

void PublishingModule::publishPreviewStop() {
    stopPreview();
}

void PublishingModule::stopForShutdown() {
    m_closing.store(true);
    m_runs.stopAll();
    stopPreview();
}

void PublishingModule::stopPreview() {
    std::lock_guard lock(m_previewMutex);
    if (!m_server.isRunning())
        return;
    stopServer();
    if (m_log)
        m_log->info("preview server stopped");
    m_previewSite.reset();
}

std::optional<std::string> PublishingModule::publishPreviewLogPath() {
    std::lock_guard lock(m_previewMutex);
    if (!m_server.isRunning() || !m_log)
        return std::nullopt;
    return m_log->path().string();
}

ExportResult PublishingModule::exportSite(int32_t siteId, const std::shared_ptr<SiteRuns::Run>& run,
                                          const fs::path& logFile,
                                          const SiteExport::Progress& progress) {
    auto exportLog = std::make_shared<PreviewLog>(logFile);
    try {
        const auto library = m_library();
        const fs::path documents = documentsOf(*library);
        const PublishSiteDetail detail = publishSiteGet(uint32_t(siteId));
        exportLog->info("export of site " + std::to_string(siteId) + " (" + detail.title + ") started");
        const fs::path cache = siteCacheDir(documents, siteId);
        {
            // The theme the preview installed. A bundled one is installed here when there is
            // none or when this version bundles it changed; a theme zip comes only with the
            // preview, which knows where it lies.
            std::lock_guard lock(m_previewMutex);
            std::error_code ec;
            const bool installed = fs::is_directory(cache / "theme", ec);
            bool bundled = true;
            try {
                bundledThemeFor(detail.theme);
            } catch (const CallError&) {
                bundled = false;
            }
            if (!bundled && !installed)
                throw CallError(
                    "the site's theme is not installed yet: open the site's preview once");
            const bool fromZip =
                installed &&
                readFileBytes(cache / "theme.source").value_or("").rfind("zip:", 0) == 0;
            if (bundled && !fromZip)
                installTheme(detail.theme, std::nullopt, cache);
        }
        SiteRenderer renderer(
            renderedSite(siteId, detail), cache / "theme", cache / "site", documents,
            librarySiteSource(m_library),
            [](const std::string& markdown) { return md::MarkdownHtmlRenderer::render(markdown); },
            m_deploy.pages);
        return SiteExport(renderer, cache / "dist", exportLog, m_deploy.progressInterval)
            .run(run->stop, progress);
    } catch (const std::exception& e) {
        ExportResult result;
        result.message = std::string("The export failed: ") + e.what();
        exportLog->error(result.message);
        return result;
    }
}

std::optional<std::string> PublishingModule::publishExportLogPath() {
    const std::optional<fs::path> log = m_runs.exportLog();
    if (!log)
        return std::nullopt;
    return log->string();
}

void PublishingModule::publishExportSiteStream(EventSinkRef sink, uint32_t siteId,
                                               const std::string&, bool) {
    // Every export builds the whole site; the options text and the flag have nothing to change.
    EventStream events(m_post, sink);
    const auto id = int32_t(siteId);
    std::shared_ptr<SiteRuns::Run> run;
    fs::path logFile;
    const std::string tag = SiteExport::sessionTag();
    try {
        logFile = documentsOf(*m_library()) / "logs" /
                  ("publish-export-" + std::to_string(siteId) + "-" + tag + ".log");
        run = m_runs.claim(id, "an export of this site");
    } catch (const std::exception& e) {
        events.send(ExportEvent{ExportEvent::failed{e.what(), "", 0}});
        events.end();
        return;
    }
    m_runs.setExportLog(run, logFile);
    m_threads.start([this, events, run, id, logFile, tag]() mutable {
        events.send(ExportEvent{ExportEvent::started{tag, logFile.string()}});
        const ExportResult result = exportSite(id, run, logFile, [&](const ExportCounts& c) {
            events.send(ExportEvent{ExportEvent::progress{c.downloaded, c.pending, c.discovered, c.failed}});
        });
        // Free before the last event, so a deploy started on "done" finds the site free.
        m_runs.release(id, run);
        if (result.ok) {
            const fs::path dist = siteCacheDir(documentsOf(*m_library()), id) / "dist";
            events.send(ExportEvent{ExportEvent::done{
                {result.counts.downloaded, result.counts.failed, dist.string(), result.bytesWritten},
                logFile.string()}});
        } else {
            events.send(ExportEvent{
                ExportEvent::failed{result.message, logFile.string(), result.counts.failed}});
        }
        events.end();
    });
}

void PublishingModule::publishExportCancel(uint32_t siteId) {
    m_runs.stop(int32_t(siteId), "an export of this site");
}

bool PublishingModule::publishDistHasArtifacts(uint32_t siteId) {
    return DeployRun::hasBuiltSite(siteCacheDir(documentsOf(*m_library()), int32_t(siteId)) / "dist");
}

std::vector<uint8_t> PublishingModule::publishExportDistZipBytes(uint32_t siteId) {
    const fs::path dist = siteCacheDir(documentsOf(*m_library()), int32_t(siteId)) / "dist";
    if (!DeployRun::hasBuiltSite(dist))
        throw CallError("The site has not been exported yet");
    // Not while an export replaces the folder.
    const auto run = m_runs.claim(int32_t(siteId), "packing this site");
    try {
        std::vector<uint8_t> bytes = zipFolder(dist);
        m_runs.release(int32_t(siteId), run);
        return bytes;
    } catch (...) {
        m_runs.release(int32_t(siteId), run);
        throw;
    }
}

void PublishingModule::deployRun(EventSinkRef sink, const DeployParams& params, uint32_t siteId) {
    EventStream events(m_post, sink);
    const auto id = int32_t(siteId);
    DeployRun::Setup setup;
    try {
        setup.documents = documentsOf(*m_library());
        setup.run = m_runs.claim(id, "a deploy of this site");
    } catch (const std::exception& e) {
        events.send(DeployEvent{DeployEvent::error{e.what()}});
        events.end();
        return;
    }
    setup.siteId = id;
    setup.params = params;
    setup.library = m_library;
    setup.dist = siteCacheDir(setup.documents, id) / "dist";
    setup.endpoints = m_deploy.endpoints;
    setup.http = m_deploy.http;
    setup.progressInterval = m_deploy.progressInterval;
    const auto run = setup.run;
    setup.exportSite = [this, id, run](const fs::path& logFile, const SiteExport::Progress& progress) {
        return exportSite(id, run, logFile, progress);
    };
    setup.onFinish = [this, id, run] { m_runs.release(id, run); };
    m_threads.start([setup = std::move(setup), events]() mutable {
        DeployRun(std::move(setup), std::move(events)).run();
    });
}

HttpClient PublishingModule::deployHttp(const DeployParams& params) {
    Redactor redactor;
    for (const auto& secret : {params.token, params.secretId, params.secretKey})
        if (secret)
            redactor.addSecret(*secret);
    return HttpClient(m_deploy.http, &m_closing, std::move(redactor));
}

uint32_t PublishingModule::deployValidate(const DeployParams& params) {
    return uint32_t(deployListRemoteSites(params).size());
}

std::vector<RemoteSite> PublishingModule::deployListRemoteSites(const DeployParams& params) {
    HttpClient http = deployHttp(params);
    try {
        std::vector<RemoteSite> sites =
            makeDeployClient(params, m_deploy.endpoints, http)->listSites();
        // Listed addresses are shown as links: only web addresses stay.
        for (RemoteSite& site : sites)
            if (site.url && !isWebAddress(*site.url))
                site.url.reset();
        return sites;
    } catch (const std::exception& e) {
        throw CallError(http.redactor()(e.what()));
    }
}

std::vector<DeployLogEntry> PublishingModule::deployLogList(const std::optional<int32_t>& siteId) {
    return m_library()->access().read(
        [&](SqliteConnection& c) { return DeployLogStore(c).list(siteId); });
}

uint64_t PublishingModule::deployLogPrune(uint32_t siteId, uint32_t keep) {
    return m_library()->access().write(
        [&](SqliteConnection& c) { return DeployLogStore(c).prune(int32_t(siteId), keep); });
}

uint64_t PublishingModule::deployLogMarkInterruptedStale(uint32_t siteId, int64_t sessionStartMs) {
    return m_library()->access().write([&](SqliteConnection& c) {
        return DeployLogStore(c).markInterrupted(int32_t(siteId), sessionStartMs);
    });
}

} // namespace corelib
