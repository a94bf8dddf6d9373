#include "publishing/site_renderer.h"

#include "images/image_service.h"
#include "publishing/publish_files.h"
#include "wire.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <set>

namespace corelib::publishing {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A title's ASCII letters and digits, lower-cased, runs of anything else as one '-', at most
// 60 characters.
std::string slugWords(const std::string& title) {
    std::string words;
    for (char c : title) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            words += c;
        } else if (u >= 'A' && u <= 'Z') {
            words += char(u - 'A' + 'a');
        } else if (!words.empty() && words.back() != '-') {
            words += '-';
        }
        if (words.size() >= 60)
            break;
    }
    while (!words.empty() && words.back() == '-')
        words.pop_back();
    return words;
}

// The first eight hex digits of the text's SHA-256.
std::string shortDigest(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw CallError("cannot compute a digest");
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

} // namespace

RerootedTags rerootTags(const std::vector<std::string>& tags,
                        const std::optional<std::string>& root) {
    RerootedTags out;
    if (!root || root->empty()) {
        out.belongs = true;
        out.tags = tags;
        return out;
    }
    const std::string prefix = *root + "/";
    for (const std::string& tag : tags) {
        if (tag == *root) {
            out.belongs = true;
        } else if (tag.compare(0, prefix.size(), prefix) == 0) {
            out.belongs = true;
            out.tags.push_back(tag.substr(prefix.size()));
        }
    }
    return out;
}

std::string noteSlug(const std::string& title, const std::string& id) {
    const std::string words = slugWords(title);
    // Note ids are a letter and hex digits: the hex after the letter is the short id.
    std::string shortId = id.size() > 1 && std::isalpha(static_cast<unsigned char>(id[0]))
                              ? id.substr(1, 8)
                              : id.substr(0, 8);
    return (words.empty() ? std::string("note") : words) + "-" + shortId;
}

std::string tagPageName(const std::string& tag) {
    // Short enough for any file system and any URL, with no segment a browser or a folder
    // would read as "here" or "up".
    constexpr size_t kMaxSegment = 60;
    constexpr size_t kMaxPath = 200;
    bool plain = !tag.empty() && tag.size() <= kMaxPath;
    size_t start = 0;
    while (plain && start <= tag.size()) {
        size_t slash = tag.find('/', start);
        if (slash == std::string::npos)
            slash = tag.size();
        const std::string_view segment(tag.data() + start, slash - start);
        plain = !segment.empty() && segment.size() <= kMaxSegment && segment != "." &&
                segment != ".." && std::none_of(segment.begin(), segment.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                });
        start = slash + 1;
    }
    if (plain)
        return tag;
    const std::string words = slugWords(tag);
    return (words.empty() ? std::string("tag") : words) + "-" + shortDigest(tag);
}

namespace {

std::string percentEncode(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// The link to the tag page named `path` (tagPageName), each segment percent-encoded.
std::string tagPageUrl(const std::string& base, const std::string& path) {
    std::string out = base + "/tags/";
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        out += percentEncode(path.substr(start, slash == std::string::npos ? std::string::npos
                                                                          : slash - start));
        if (slash == std::string::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out + ".html";
}

std::string tagUrl(const std::string& base, const std::string& tag) {
    return tagPageUrl(base, tagPageName(tag));
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Text placed inside <script> or <style> cannot end the element early.
std::string neutraliseClosingTags(std::string text) {
    size_t at = 0;
    while ((at = text.find("</", at)) != std::string::npos) {
        text.replace(at, 2, "<\\/");
        at += 3;
    }
    return text;
}

std::string dateOf(const std::string& iso) {
    return iso.size() >= 10 ? iso.substr(0, 10) : iso;
}

std::string contentTypeFor(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"},
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".webp", "image/webp"}, {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"}, {".avif", "image/avif"}, {".woff", "font/woff"},
        {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
        {".pdf", "application/pdf"}};
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

RenderedPage notFound() {
    RenderedPage page;
    page.status = 404;
    page.contentType = "text/plain; charset=utf-8";
    page.body = "Not found";
    return page;
}

// "a/b/c" and every folder above it: "a", "a/b", "a/b/c".
std::vector<std::string> withAncestors(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = path.find('/', at)) != std::string::npos) {
        out.push_back(path.substr(0, at));
        ++at;
    }
    out.push_back(path);
    return out;
}

bool isSafeRelativePath(const std::string& path) {
    if (path.empty())
        return false;
    for (const std::string& part : withAncestors(path)) {
        const size_t slash = part.rfind('/');
        const std::string segment = slash == std::string::npos ? part : part.substr(slash + 1);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
    }
    return true;
}

} // namespace

struct SiteRenderer::Loaded {
    std::vector<SiteNote> notes;
    // Every tag path with its ancestors, and the notes at or under it (newest first).
    std::map<std::string, std::vector<const SiteNote*>> notesUnder;
    // The tag of each tag page name, and the page name of each tag.
    std::map<std::string, std::string> tagOfPage;
    std::map<std::string, std::string> pageOfTag;
};

SiteRenderer::SiteRenderer(Site site, fs::path themeDir, fs::path siteDir, fs::path documentsDir,
                           std::shared_ptr<SiteSource> source, MarkdownToHtml markdownToHtml,
                           PageLimits limits)
    : m_site(std::move(site)), m_themeDir(std::move(themeDir)), m_siteDir(std::move(siteDir)),
      m_documentsDir(std::move(documentsDir)), m_source(std::move(source)),
      m_markdownToHtml(std::move(markdownToHtml)), m_limits(limits),
      m_templates(ThemeTemplates::load(m_themeDir)) {
    fs::create_directories(m_siteDir / "assets");
    const fs::path themeAssets = m_themeDir / "assets";
    std::error_code ec;
    if (fs::is_directory(themeAssets, ec))
        fs::copy(themeAssets, m_siteDir / "assets",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

SiteRenderer::~SiteRenderer() = default;

void SiteRenderer::stopRendering() {
    m_stopped = true;
}

std::shared_ptr<const SiteRenderer::Loaded> SiteRenderer::load() {
    auto loaded = std::make_shared<Loaded>();
    loaded->notes = m_source->notes(m_site.scope);
    for (const SiteNote& note : loaded->notes) {
        std::set<std::string> seen;
        for (const std::string& tag : note.tags)
            for (const std::string& path : withAncestors(tag))
                seen.insert(path);
        for (const std::string& path : seen)
            loaded->notesUnder[path].push_back(&note);
    }
    for (const auto& [tag, notes] : loaded->notesUnder) {
        std::string page = tagPageName(tag);
        loaded->tagOfPage.emplace(page, tag);
        loaded->pageOfTag.emplace(tag, std::move(page));
    }
    return loaded;
}

std::string SiteRenderer::renderPage(const Loaded& loaded, const std::string& templateName,
                                     const std::string& pageTitle, const std::string& base,
                                     const void* pageDataPtr, const RenderBudget& budget) {
    const json& pageData = *static_cast<const json*>(pageDataPtr);
    const std::string lang = language();
    json common = {
        {"site", {{"title", m_site.title}, {"base", base}}},
        {"base", base},
        {"home_url", base + "/"},
        {"assets", base + "/assets"},
        {"config", m_site.config.variables},
        {"lang", lang},
        // Themes write their own words in Chinese for a Chinese site.
        {"lang_zh", lang == "zh" || lang.rfind("zh-", 0) == 0 || lang.rfind("zh_", 0) == 0},
        {"generator", "Tulm Note"},
        {"page_title", pageTitle},
    };
    json tags = json::array();
    for (const auto& [path, notes] : loaded.notesUnder)
        if (path.find('/') == std::string::npos)
            tags.push_back({{"name", path}, {"path", path},
                            {"url", tagPageUrl(base, loaded.pageOfTag.at(path))},
                            {"count", std::to_string(notes.size())}});
    common["tags"] = tags;
    common["has_tags"] = !tags.empty();
    json css = json::array();
    for (const std::string& code : m_site.config.injectCss)
        css.push_back({{"code", neutraliseClosingTags(code)}});
    json js = json::array();
    for (const std::string& code : m_site.config.injectJs)
        js.push_back({{"code", neutraliseClosingTags(code)}});
    common["inject_css"] = css;
    common["inject_js"] = js;

    json data = common;
    for (const auto& [key, value] : pageData.items())
        data[key] = value;
    json layoutData = std::move(common);
    layoutData["content"] = m_templates->render(templateName, data, budget);
    return m_templates->render("layout", layoutData, budget);
}

std::string SiteRenderer::language() const {
    const json& variables = m_site.config.variables;
    if (variables.is_object()) {
        const auto named = variables.find("language");
        if (named != variables.end() && named->is_string() && !named->get<std::string>().empty())
            return named->get<std::string>();
    }
    return m_site.interfaceLanguage.empty() ? std::string("en") : m_site.interfaceLanguage;
}

std::string SiteRenderer::rewriteAssetLinks(const std::string& html, const std::string& base,
                                            const fs::path& assetsDir) {
    std::string out;
    size_t last = 0;
    for (const AssetLink& link : findAssetLinks(html)) {
        out.append(html, last, link.at - last);
        const std::string name(link.name);
        const fs::path target = assetsDir / name;
        std::error_code ec;
        if (!fs::exists(target, ec)) {
            try {
                const std::string stored =
                    resolveImagePath(m_documentsDir.string(), "quodo://assets/" + name, std::nullopt);
                fs::create_directories(assetsDir);
                fs::copy_file(stored, target, fs::copy_options::skip_existing, ec);
            } catch (const std::exception&) {
                // A link to a file the store no longer has stays a broken link.
            }
        }
        out += base + "/assets/" + name;
        last = link.at + link.length;
    }
    out.append(html, last, std::string::npos);
    return out;
}

namespace {

// `pageOfTag` names the page of each of the site's tags (tagPageName), once for all the pages
// that list them.
json noteSummary(const SiteNote& note, const std::string& base,
                 const std::map<std::string, std::string>& pageOfTag) {
    json tags = json::array();
    for (const std::string& tag : note.tags) {
        const auto page = pageOfTag.find(tag);
        tags.push_back({{"name", tag},
                        {"path", tag},
                        {"url", page != pageOfTag.end() ? tagPageUrl(base, page->second)
                                                        : tagUrl(base, tag)}});
    }
    return {{"title", note.title.empty() ? std::string("Untitled") : note.title},
            {"url", base + "/notes/" + note.slug + ".html"},
            {"date", dateOf(note.updatedAt)},
            {"created", dateOf(note.createdAt)},
            {"updated", dateOf(note.updatedAt)},
            {"summary", note.summary},
            {"has_tags", !tags.empty()},
            {"tags", std::move(tags)}};
}

} // namespace

std::string SiteRenderer::renderNote(const Loaded& loaded, const SiteNote& note,
                                     const std::string& base, const fs::path& assetsDir,
                                     const RenderBudget& budget) {
    const std::optional<std::string> markdown = m_source->body(note.seq);
    json entry = noteSummary(note, base, loaded.pageOfTag);
    entry["body"] = rewriteAssetLinks(m_markdownToHtml(markdown.value_or("")), base, assetsDir);
    const json data = {{"note", entry}};
    std::string templateName = templateForNote(m_site.config, note.tags);
    if (!m_templates->has(templateName))
        templateName = "note";
    return renderPage(loaded, templateName,
                      entry["title"].get<std::string>() + " · " + m_site.title, base, &data,
                      budget);
}

std::optional<std::string> SiteRenderer::renderTag(const Loaded& loaded, const std::string& tag,
                                                   const std::string& base,
                                                   const RenderBudget& budget) {
    const auto under = loaded.notesUnder.find(tag);
    if (under == loaded.notesUnder.end())
        return std::nullopt;
    json notes = json::array();
    for (const SiteNote* note : under->second)
        notes.push_back(noteSummary(*note, base, loaded.pageOfTag));
    const json data = {
        {"tag", {{"name", tag}, {"path", tag}, {"url", tagPageUrl(base, loaded.pageOfTag.at(tag))}}},
        {"notes", notes},
        {"has_notes", !notes.empty()}};
    // A tag over most of a large site lists about as much as the index.
    RenderBudget listed = listBudget(loaded, under->second, budget.stopped);
    listed.maxOutputBytes = std::max(listed.maxOutputBytes, budget.maxOutputBytes);
    listed.deadline = std::max(listed.deadline, budget.deadline);
    return renderPage(loaded, "tag", "#" + tag + " · " + m_site.title, base, &data, listed);
}

std::optional<RenderedPage> SiteRenderer::renderRedirect(const std::string& path,
                                                         const std::string& base) {
    for (const std::string& candidate : {path, path.size() > 1 && path.back() == '/'
                                                   ? path.substr(0, path.size() - 1)
                                                   : path}) {
        const auto redirect = m_site.config.redirects.find(candidate);
        if (redirect == m_site.config.redirects.end())
            continue;
        const std::string& target = redirect->second;
        std::string to;
        if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0)
            to = target;
        else if (!target.empty() && target.front() == '/')
            to = base + target;
        else
            return notFound();
        const std::string escaped = htmlEscape(to);
        RenderedPage page;
        page.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Redirecting…</title>"
                    "<meta http-equiv=\"refresh\" content=\"0; url=" + escaped +
                    "\"><link rel=\"canonical\" href=\"" + escaped + "\"></head><body><a href=\"" +
                    escaped + "\">" + escaped + "</a></body></html>";
        return page;
    }
    return std::nullopt;
}

RenderBudget SiteRenderer::listBudget(const Loaded& loaded,
                                      const std::vector<const SiteNote*>& notes,
                                      std::function<bool()> stopped) const {
    uint64_t bytes = notes.size() * m_limits.indexBytesPerNote;
    uint64_t tags = 0;
    const auto addTag = [&](const std::string& path) {
        bytes += m_limits.listBytesPerTag + path.size() * m_limits.listBytesPerTagByte;
        ++tags;
    };
    for (const SiteNote* note : notes)
        for (const std::string& tag : note->tags)
            addTag(tag);
    for (const auto& [path, under] : loaded.notesUnder)
        if (path.find('/') == std::string::npos)
            addTag(path);
    const auto time = m_limits.indexTimePerNote * int64_t(notes.size()) +
                      m_limits.listTimePerTag * int64_t(tags);
    return {std::max(m_limits.maxBytes, bytes),
            Clock::now() + m_limits.maxTime + std::chrono::duration_cast<Clock::duration>(time),
            std::move(stopped)};
}

RenderBudget SiteRenderer::indexBudget(const Loaded& loaded, std::function<bool()> stopped) const {
    std::vector<const SiteNote*> notes;
    notes.reserve(loaded.notes.size());
    for (const SiteNote& note : loaded.notes)
        notes.push_back(&note);
    return listBudget(loaded, notes, std::move(stopped));
}

RenderedPage SiteRenderer::render(std::string_view pathView, const std::string& base) {
    const std::string path(pathView);
    const RenderBudget budget{m_limits.maxBytes, Clock::now() + m_limits.maxTime,
                              [this] { return m_stopped.load(); }};
    const std::shared_ptr<const Loaded> loaded = load();
    RenderedPage page;
    if (path == "/" || path == "/index.html") {
        json notes = json::array();
        for (const SiteNote& note : loaded->notes)
            notes.push_back(noteSummary(note, base, loaded->pageOfTag));
        const json data = {{"notes", notes}, {"has_notes", !notes.empty()}};
        page.body = renderPage(*loaded, "index", m_site.title, base, &data,
                               indexBudget(*loaded, [this] { return m_stopped.load(); }));
        return page;
    }
    if (std::optional<RenderedPage> redirect = renderRedirect(path, base))
        return *redirect;
    const auto endsWith = [&](std::string_view suffix) {
        return path.size() >= suffix.size() &&
               path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (path.rfind("/notes/", 0) == 0 && endsWith(".html")) {
        const std::string slug = path.substr(7, path.size() - 7 - 5);
        for (const SiteNote& note : loaded->notes) {
            if (note.slug == slug) {
                page.body = renderNote(*loaded, note, base, m_siteDir / "assets", budget);
                return page;
            }
        }
        return notFound();
    }
    if (path.rfind("/tags/", 0) == 0 && endsWith(".html")) {
        const auto tag = loaded->tagOfPage.find(path.substr(6, path.size() - 6 - 5));
        if (tag == loaded->tagOfPage.end())
            return notFound();
        std::optional<std::string> body = renderTag(*loaded, tag->second, base, budget);
        if (!body)
            return notFound();
        page.body = std::move(*body);
        return page;
    }
    if (path.size() > 1) {
        if (const std::optional<fs::path> file = fileInside(m_siteDir, path.substr(1))) {
            page.contentType = contentTypeFor(*file);
            page.file = *file;
            return page;
        }
    }
    return notFound();
}

SiteBuildReport SiteRenderer::buildAll(const fs::path& outputDir, BuildObserver* observer) {
    SiteBuildReport report;
    const std::shared_ptr<const Loaded> loaded = load();
    fs::create_directories(outputDir / "assets");
    const std::string base;

    // Every page first, so an observer knows the whole count before the first is written.
    using Render = std::function<std::optional<std::string>(const RenderBudget&)>;
    struct Page {
        std::string name; // as the site serves it
        fs::path file;
        Render render;
        bool index = false;
    };
    std::vector<Page> pages;
    pages.push_back({"/index.html", outputDir / "index.html",
                     [&](const RenderBudget& budget) -> std::optional<std::string> {
                         json notes = json::array();
                         for (const SiteNote& note : loaded->notes)
                             notes.push_back(noteSummary(note, base, loaded->pageOfTag));
                         const json data = {{"notes", notes}, {"has_notes", !notes.empty()}};
                         return renderPage(*loaded, "index", m_site.title, base, &data, budget);
                     },
                     true});
    for (const SiteNote& note : loaded->notes)
        pages.push_back({"/notes/" + note.slug + ".html",
                         outputDir / "notes" / (note.slug + ".html"),
                         [&, n = &note](const RenderBudget& budget) -> std::optional<std::string> {
                             return renderNote(*loaded, *n, base, outputDir / "assets", budget);
                         }});
    for (const auto& [name, tag] : loaded->tagOfPage)
        pages.push_back({"/tags/" + name + ".html", outputDir / "tags" / (name + ".html"),
                         [&, t = tag](const RenderBudget& budget) {
                             return renderTag(*loaded, t, base, budget);
                         }});
    for (const auto& [from, to] : m_site.config.redirects) {
        (void)to;
        std::string relative = from;
        while (!relative.empty() && relative.front() == '/')
            relative.erase(0, 1);
        if (!isSafeRelativePath(relative))
            continue;
        const fs::path file = outputDir / (relative.size() > 5 && relative.ends_with(".html")
                                               ? fs::path(relative)
                                               : fs::path(relative) / "index.html");
        pages.push_back(
            {from, file, [&, f = from](const RenderBudget&) -> std::optional<std::string> {
                 const std::optional<RenderedPage> page = renderRedirect(f, base);
                 if (!page || page->status != 200)
                     return std::nullopt;
                 return page->body;
             }});
    }
    if (observer)
        observer->planned(uint32_t(pages.size()));

    const auto stopped = [this, observer] {
        return m_stopped.load() || (observer && observer->cancelled());
    };
    for (const Page& page : pages) {
        if (observer && observer->cancelled())
            throw BuildCancelled();
        std::optional<std::string> body;
        try {
            body = page.render(page.index ? indexBudget(*loaded, stopped)
                                          : RenderBudget{m_limits.maxBytes,
                                                         Clock::now() + m_limits.maxTime, stopped});
        } catch (const RenderStopped&) {
            if (observer && observer->cancelled())
                throw BuildCancelled();
            throw;
        } catch (const std::exception& e) {
            if (!observer)
                throw;
            ++report.failed;
            observer->failed(page.name, e.what());
            if (page.index) {
                // A site without its front page is no site: the rest is not built for nothing.
                report.indexFailed = true;
                return report;
            }
            continue;
        }
        if (body) {
            // A page that cannot be written (a full disk) would leave a site with holes.
            try {
                std::error_code ec;
                fs::create_directories(page.file.parent_path(), ec);
                if (ec)
                    throw CallError("cannot write " + page.file.string() + ": " + ec.message());
                writeFileBytes(page.file, *body);
            } catch (const std::exception& e) {
                if (observer) {
                    ++report.failed;
                    observer->failed(page.name, e.what());
                }
                throw;
            }
        }
        if (body) {
            ++report.pages;
            report.bytesWritten += body->size();
        }
        if (observer)
            observer->written(page.name);
    }
    const fs::path themeAssets = m_themeDir / "assets";
    std::error_code ec;
    if (fs::is_directory(themeAssets, ec))
        fs::copy(themeAssets, outputDir / "assets",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return report;
}

} // namespace corelib::publishing
