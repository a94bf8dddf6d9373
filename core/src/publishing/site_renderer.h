#pragma once

#include "publishing/site_config.h"
#include "publishing/theme_templates.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::publishing {

// One published note as the site sees it: tags limited to the site's root tag and re-rooted.
struct SiteNote {
    int64_t seq = 0;
    std::string id;
    std::string title;
    std::string summary;
    std::string createdAt;
    std::string updatedAt;
    int64_t updatedMs = 0;
    std::vector<std::string> tags;
    std::string slug;
};

// What a site publishes: the notes of its space that carry a tag at or under its root tag (all
// of the space without one), newest first.
struct SiteScope {
    std::string spaceId; // "" is the inbox
    std::optional<std::string> contentTagRoot;
};

// Where the notes come from (the store, or a fixture in tests).
class SiteSource {
public:
    virtual ~SiteSource() = default;
    virtual std::vector<SiteNote> notes(const SiteScope& scope) = 0;
    // The note's Markdown; none when it is gone.
    virtual std::optional<std::string> body(int64_t seq) = 0;
};

// Keeps only the tags at or under `root` ("ROOT/project/abc" with root "ROOT" becomes
// "project/abc"); without a root every tag stays. Whether the note belongs to the site at all
// is `belongs`.
struct RerootedTags {
    bool belongs = false;
    std::vector<std::string> tags;
};
RerootedTags rerootTags(const std::vector<std::string>& tags,
                        const std::optional<std::string>& root);

// "my-first-post-1a2b3c4d": the title's ASCII letters and digits, then the note's short id.
std::string noteSlug(const std::string& title, const std::string& id);

// The name of a tag's page below /tags/, without ".html": the tag path itself while it makes a
// plain relative path of short segments; otherwise (a very long tag, a "." or ".." segment, a
// control character) the path cut like a note slug with a digest of the whole tag, so such
// tags keep pages of their own that stay inside the site.
std::string tagPageName(const std::string& tag);

struct RenderedPage {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    // A file to send as it is (an asset), in place of `body`.
    std::optional<std::filesystem::path> file;
};

struct SiteBuildReport {
    uint32_t pages = 0;
    // Pages that could not be rendered (only with an observer, which hears of each).
    uint32_t failed = 0;
    // Whether the index page was among them.
    bool indexFailed = false;
    uint64_t bytesWritten = 0;
};

// Follows a build page by page. With one, a page that fails is reported and the build goes on.
class BuildObserver {
public:
    virtual ~BuildObserver() = default;
    // How many pages the build will write, known once the notes are read.
    virtual void planned(uint32_t pages) = 0;
    virtual void written(const std::string& page) = 0;
    virtual void failed(const std::string& page, const std::string& reason) = 0;
    // Asked before each page and while a page renders; true stops the build with BuildCancelled.
    virtual bool cancelled() = 0;
};

class BuildCancelled : public std::runtime_error {
public:
    BuildCancelled() : std::runtime_error("the build was cancelled") {}
};

// What rendering one page of a site may cost.
struct PageLimits {
    uint64_t maxBytes = 16 * 1024 * 1024;
    std::chrono::milliseconds maxTime{5000};
    // The index lists every note, a tag's page every note under it: their budget grows by this
    // much for each one,
    uint64_t indexBytesPerNote = 2048;
    std::chrono::microseconds indexTimePerNote{200};
    // and by this much for each tag they list (each listed note's tags, and the site's top-level
    // tags, which every page may list), plus this many bytes for each byte of the tag's path
    // (its name and its page's address may both be written, escaped).
    uint64_t listBytesPerTag = 256;
    uint64_t listBytesPerTagByte = 8;
    std::chrono::microseconds listTimePerTag{20};
};

// Renders a site's pages from its theme and its notes. Safe to use from several threads.
//
//   /, /index.html          the index
//   /notes/<slug>.html      one note
//   /tags/<tag path>.html   the notes at or under a tag
//   /assets/...             the theme's assets and the notes' images
//   a redirect's old path   a page that sends the browser on
//
// Links in the pages start with `base` (the preview server's token prefix; "" for a built site).
// The theme's templates are read once, when the renderer is made; each page is rendered within
// a budget of output and time, and fails with PageOverBudget past it.
class SiteRenderer {
public:
    struct Site {
        int32_t id = 0;
        std::string title;
        SiteScope scope;
        SiteConfig config;
        // The pages' language when the configuration names none ("language").
        std::string interfaceLanguage = "en";
    };
    using MarkdownToHtml = std::function<std::string(const std::string&)>;
    // `themeDir` holds an installed theme; `siteDir` receives the assets the pages use (theme
    // assets are copied there now, note images as pages need them). A CallError naming the
    // template and the reason when the theme's templates cannot be used.
    SiteRenderer(Site site, std::filesystem::path themeDir, std::filesystem::path siteDir,
                 std::filesystem::path documentsDir, std::shared_ptr<SiteSource> source,
                 MarkdownToHtml markdownToHtml, PageLimits limits = {});
    ~SiteRenderer();

    // The page at `path` (already percent-decoded, starting with "/"); a 404 page when there is
    // none.
    RenderedPage render(std::string_view path, const std::string& base);

    // Writes every page and asset into `outputDir`, as a static site. Without an observer the
    // first page that fails ends the build with its error. With one, a page that cannot be
    // rendered is reported and left out, except the index, which ends the build at once
    // (indexFailed); a page that cannot be written (a full disk) is reported and ends the build
    // with its error.
    SiteBuildReport buildAll(const std::filesystem::path& outputDir,
                             BuildObserver* observer = nullptr);

    // Ends every render going on now and every later one with RenderStopped (the preview that
    // uses this renderer is stopping and must not wait for a page).
    void stopRendering();

    const std::filesystem::path& siteDir() const { return m_siteDir; }

private:
    struct Loaded;
    std::shared_ptr<const Loaded> load();
    // The budget of a page listing `notes` (the index, a tag's page): it follows what it lists,
    // the notes and their tags.
    RenderBudget listBudget(const Loaded& loaded, const std::vector<const SiteNote*>& notes,
                            std::function<bool()> stopped) const;
    RenderBudget indexBudget(const Loaded& loaded, std::function<bool()> stopped) const;
    std::string renderPage(const Loaded& loaded, const std::string& templateName,
                           const std::string& pageTitle, const std::string& base,
                           const void* pageData, const RenderBudget& budget);
    std::string renderNote(const Loaded& loaded, const SiteNote& note, const std::string& base,
                           const std::filesystem::path& assetsDir, const RenderBudget& budget);
    // The page of the notes at or under `tag`; none when no note carries it.
    std::optional<std::string> renderTag(const Loaded& loaded, const std::string& tag,
                                         const std::string& base, const RenderBudget& budget);
    std::optional<RenderedPage> renderRedirect(const std::string& path, const std::string& base);
    // The configuration's language, else the interface's.
    std::string language() const;
    std::string rewriteAssetLinks(const std::string& html, const std::string& base,
                                  const std::filesystem::path& assetsDir);

    Site m_site;
    std::filesystem::path m_themeDir;
    std::filesystem::path m_siteDir;
    std::filesystem::path m_documentsDir;
    std::shared_ptr<SiteSource> m_source;
    MarkdownToHtml m_markdownToHtml;
    PageLimits m_limits;
    std::shared_ptr<const ThemeTemplates> m_templates;
    std::atomic<bool> m_stopped{false};
};

} // namespace corelib::publishing
