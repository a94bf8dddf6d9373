#include "publishing/publishing_module.h"

#include "markdown/markdown_html_renderer.h"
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

namespace corelib {

namespace fs = std::filesystem;
using namespace publishing;

namespace {

[[noreturn]] void notBuilt(const char* feature) {
    throw CallError(std::string(feature) + " is not built in this core yet");
}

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

// What the installed theme was made from, so a preview installs it again only when that changes.
std::string themeSourceKey(const std::string& expression, const std::optional<std::string>& zip) {
    if (!zip)
        return "bundled:" + expression;
    struct stat st {};
    if (::stat(zip->c_str(), &st) != 0)
        return "zip:" + *zip;
    return "zip:" + *zip + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
}

CallError siteNotFound(int32_t id) {
    return CallError("publish site " + std::to_string(id) + " does not exist");
}

} // namespace

PublishingModule::PublishingModule(LibraryAccess library, PostToChannel post)
    : m_library(std::move(library)), m_post(std::move(post)) {}

PublishingModule::~PublishingModule() {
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
    });
    const fs::path documents = documentsOf(*library);
    std::lock_guard lock(m_previewMutex);
    if (m_previewSite == int32_t(siteId)) {
        m_server.stop();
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
        SiteRenderer::Site site;
        site.id = siteId;
        site.title = detail.title;
        site.scope = {detail.spaceId, detail.contentTagRoot};
        site.config = parseSiteConfig(detail.configJson);
        const fs::path cache = siteCacheDir(documents, siteId);
        installTheme(detail.theme, themeZip, cache);
        auto renderer = std::make_shared<SiteRenderer>(
            std::move(site), cache / "theme", cache / "site", documents, librarySiteSource(m_library),
            [](const std::string& markdown) { return md::MarkdownHtmlRenderer::render(markdown); });
        m_server.stop();
        m_previewSite.reset();
        const std::string url = m_server.start(
            [renderer](const std::string& path, const std::string& base) {
                return renderer->render(path, base);
            },
            previewLog);
        m_previewSite = siteId;
        m_previewThemeZip = themeZip;
        previewLog->info("preview of site " + std::to_string(siteId) + " (" + detail.title + ") started");
        return url;
    } catch (const std::exception& e) {
        previewLog->error("preview of site " + std::to_string(siteId) + " failed: " + e.what());
        throw;
    }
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
    m_server.stop();
    m_previewSite.reset();
    std::error_code ec;
    fs::remove_all(siteCacheDir(documents, int32_t(siteId)), ec);
    log(documents)->info("site cache of site " + std::to_string(siteId) + " cleared");
    return startPreview(int32_t(siteId), themePackagePath);
}

void PublishingModule::publishPreviewStop() {
    stopPreview();
}

void PublishingModule::stopPreview() {
    std::lock_guard lock(m_previewMutex);
    if (!m_server.isRunning())
        return;
    m_server.stop();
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

void PublishingModule::postError(EventSinkRef sink, const std::string& message) {
    if (!m_post || !m_post(sink.channel, errorReply(message)))
        throw CallError("the event channel cannot be reached");
}

std::optional<std::string> PublishingModule::publishExportLogPath() {
    return std::nullopt;
}

void PublishingModule::publishExportSiteStream(EventSinkRef sink, uint32_t, const std::string&,
                                               bool) {
    postError(sink, "site export is not built in this core yet");
}

void PublishingModule::publishExportCancel(uint32_t) {
    notBuilt("site export");
}

bool PublishingModule::publishDistHasArtifacts(uint32_t) {
    notBuilt("site export");
}

std::vector<uint8_t> PublishingModule::publishExportDistZipBytes(uint32_t) {
    notBuilt("site export");
}

void PublishingModule::deployRun(EventSinkRef sink, const DeployParams&, uint32_t) {
    postError(sink, "deploy is not built in this core yet");
}

uint32_t PublishingModule::deployValidate(const DeployParams&) {
    notBuilt("deploy");
}

std::vector<RemoteSite> PublishingModule::deployListRemoteSites(const DeployParams&) {
    notBuilt("deploy");
}

std::vector<DeployLogEntry> PublishingModule::deployLogList(const std::optional<int32_t>&) {
    notBuilt("deploy");
}

uint64_t PublishingModule::deployLogPrune(uint32_t, uint32_t) {
    notBuilt("deploy");
}

uint64_t PublishingModule::deployLogMarkInterruptedStale(uint32_t, int64_t) {
    notBuilt("deploy");
}

} // namespace corelib
