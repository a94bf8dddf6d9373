// Publish sites over a small space, and their preview server on 127.0.0.1: what it serves, to
// whom, and that it follows saved notes.
#include "library_fixture.h"
#include "slow_http_clients.h"
#include "publishing/publishing_module.h"
#include "publishing/publishing_schema.h"
#include "publishing/site_renderer.h"
#include "publishing_stream_fixture.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using corelib::CallError;
using corelib::PublishingModule;
using corelib::PublishSitePayload;
using corelib::Store;
using namespace corelib::publishing;
using namespace library_fixture;
using publishing_fixture::nestedSections;
using publishing_fixture::writeThemeZip;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class PublishingTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        module = std::make_unique<PublishingModule>(accessTo(library), nullptr);
    }
    void TearDown() override {
        module.reset();
        LibraryTest::TearDown();
    }

    std::string note(const std::string& content, const std::optional<std::string>& space,
                     std::vector<std::string> tags) {
        return create(content, space, tags);
    }

    PublishSitePayload payload(const std::string& space, std::optional<std::string> root = {},
                               std::string config = "{}", std::string theme = "sitrox/paper") {
        return {"Travel notes", space, theme, root, config};
    }

    std::unique_ptr<PublishingModule> module;
};

TEST_F(PublishingTest, SitesAreStoredAndWhatCannotBePublishedIsRefused) {
    const std::string space = spaces->spaceCreate("Blog").id;
    const auto inbox = module->publishSiteCreate({"  Inbox site ", "INBOX", "  ", "/ROOT/", ""});
    EXPECT_EQ(inbox.title, "Inbox site");
    EXPECT_EQ(inbox.spaceId, "");
    EXPECT_EQ(inbox.theme, "sitrox/paper");
    EXPECT_EQ(inbox.contentTagRoot, "ROOT");
    const auto blog = module->publishSiteCreate(payload(space, std::nullopt, R"({"config":{"a":1}})"));
    EXPECT_GT(blog.id, inbox.id);
    EXPECT_EQ(module->publishSiteGet(uint32_t(blog.id)).configJson, R"({"config":{"a":1}})");
    EXPECT_EQ(module->publishSiteList().items.size(), 2u);

    const auto updated = module->publishSiteUpdate(uint32_t(blog.id), payload(space, "X"));
    EXPECT_EQ(updated.contentTagRoot, "X");
    EXPECT_EQ(updated.createdAtMs, blog.createdAtMs);
    EXPECT_GE(updated.updatedAtMs, blog.updatedAtMs);

    const struct {
        const char* name;
        PublishSitePayload payload;
        const char* message;
    } refused[] = {
        {"blank title", {" ", "", "p", std::nullopt, "{}"}, "needs a name"},
        {"unknown space", payload("s-none"), "does not exist"},
        {"unknown config keys", payload("", std::nullopt, R"({"title":"x","assets":1,"config":{}})"),
         "unknown keys: assets, title"},
        {"wrong type", payload("", std::nullopt, R"({"inject_js":3})"), "inject_js"},
        {"not JSON", payload("", std::nullopt, "{"), "not valid JSON"},
        {"a template path", payload("", std::nullopt, R"({"default_template":"../x"})"), "default_template"},
        {"nested past the properties' depth",
         payload("", std::nullopt,
                 R"({"config":{"a":)" + std::string(300, '[') + std::string(300, ']') + "}}"),
         "nests deeper than 256"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            module->publishSiteCreate(c.payload);
            ADD_FAILURE() << "stored";
        } catch (const CallError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
    }
    EXPECT_EQ(module->publishSiteList().items.size(), 2u);

    module->publishSiteDelete(uint32_t(inbox.id));
    EXPECT_THROW(module->publishSiteGet(uint32_t(inbox.id)), CallError);
    EXPECT_THROW(module->publishSiteDelete(uint32_t(inbox.id)), CallError);
}

TEST_F(PublishingTest, AStoreOfTheVersionBeforeGainsTheSitesTable) {
    module.reset();
    close();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const int sitesStep = Store::versionAfterStep(corelib::kPublishingSchemaSql);
    ASSERT_GT(sitesStep, 0);
    {
        Store old;
        old.openAtVersion(dir, sitesStep - 1);
        ASSERT_EQ(scalar(old.db(), "SELECT COUNT(*) FROM sqlite_master "
                                   "WHERE name = 'publish_sites'"),
                  0);
    }
    open();
    EXPECT_EQ(library->store().schemaVersion(), Store::currentSchemaVersion());
    module = std::make_unique<PublishingModule>(accessTo(library), nullptr);
    EXPECT_TRUE(module->publishSiteList().items.empty());
    EXPECT_EQ(module->publishSiteCreate(payload("")).title, "Travel notes");
}

struct Served {
    int status = 0;
    std::string body;
    std::string cacheControl;
    std::string nosniff;
};

Served fetch(int port, const std::string& path, httplib::Headers headers = {}) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    Served out;
    if (auto res = client.Get(path.c_str(), headers)) {
        out.status = res->status;
        out.body = res->body;
        out.cacheControl = res->get_header_value("Cache-Control");
        out.nosniff = res->get_header_value("X-Content-Type-Options");
    }
    return out;
}

// The port and the token prefix of a preview URL.
void parsePreviewUrl(const std::string& url, int& port, std::string& prefix) {
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32})/)")))
        << url;
    port = std::stoi(m[1]);
    prefix = m[2];
}

std::string readLog(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class PreviewTest : public PublishingTest {
protected:
    void SetUp() override {
        PublishingTest::SetUp();
        space = spaces->spaceCreate("Blog").id;
        first = note("Lisbon\n\nTrams and **tiles**.", space, {"ROOT/travel/europe"});
        second = note("<script>alert(1)</script> Porto\n\nWine & <cheese>.", space, {"ROOT"});
        note("Outside the root\n\nHidden.", space, {"OTHER"});
        note("Another space\n\nHidden too.", std::nullopt, {"ROOT/travel"});
        site = module->publishSiteCreate(
            payload(space, "ROOT",
                    R"json({"config":{"description":"Slow travel"},"inject_js":"console.log('</script><b>')",)json"
                    R"json("redirects":{"/old":"/index.html","/bad":"javascript:alert(1)"}})json"));
        url = module->publishPreviewUrl(uint32_t(site.id), std::nullopt);
        parsePreviewUrl(url, port, prefix);
    }

    Served get(const std::string& path, httplib::Headers headers = {}) {
        return fetch(port, path, std::move(headers));
    }

    std::string space, first, second;
    corelib::PublishSiteListItem site;
    std::string url;
    int port = 0;
    std::string prefix;
};

TEST_F(PreviewTest, ServesTheSiteBelowItsTokenToItsOwnHostOnly) {
    const Served index = get(prefix + "/");
    ASSERT_EQ(index.status, 200);
    EXPECT_THAT(index.body, HasSubstr("sitrox-paper"));
    EXPECT_THAT(index.body, HasSubstr("Lisbon"));
    EXPECT_THAT(index.body, HasSubstr("Slow travel"));
    EXPECT_THAT(index.body, Not(HasSubstr("Outside the root")));
    EXPECT_THAT(index.body, Not(HasSubstr("Another space")));
    // Note text is escaped; the injected script cannot close its element early.
    EXPECT_THAT(index.body, Not(HasSubstr("<script>alert")));
    EXPECT_THAT(index.body, HasSubstr("&lt;script&gt;"));
    // A summary is escaped once, not twice.
    EXPECT_THAT(index.body, HasSubstr("Wine &amp; &lt;cheese&gt;."));
    EXPECT_THAT(index.body, HasSubstr("console.log('<\\/script><b>')"));
    EXPECT_EQ(index.cacheControl, "no-store");
    EXPECT_EQ(index.nosniff, "nosniff");

    std::smatch link;
    ASSERT_TRUE(std::regex_search(index.body, link, std::regex(R"(href="(/[0-9a-f]{32}/notes/lisbon-[^"]+\.html)\")")));
    const Served page = get(link[1]);
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("<strong>tiles</strong>"));
    EXPECT_THAT(page.body, HasSubstr("#travel/europe"));
    EXPECT_EQ(get(prefix + "/tags/travel.html").status, 200);
    EXPECT_EQ(get(prefix + "/assets/paper.css").status, 200);
    EXPECT_THAT(get(prefix + "/old").body, HasSubstr("url=" + prefix + "/index.html"));

    const struct {
        const char* name;
        std::string path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no token", "/", {}, 403},
        {"the browser's icon", "/favicon.ico", {}, 404},
        {"another token", "/" + std::string(32, 'a') + "/", {}, 403},
        {"a foreign Host", prefix + "/", {{"Host", "evil.example:" + std::to_string(port)}}, 403},
        {"a name rebound to 127.0.0.1", prefix + "/", {{"Host", "localhost:" + std::to_string(port)}}, 403},
        {"climbing out", prefix + "/../../etc/passwd", {}, 404},
        {"climbing out encoded", prefix + "/assets/%2e%2e/%2e%2e/theme.source", {}, 404},
        {"the theme folder", prefix + "/theme.json", {}, 404},
        {"a folder", prefix + "/assets", {}, 404},
        {"an unknown note", prefix + "/notes/nothing-1234abcd.html", {}, 404},
        {"a redirect to a script", prefix + "/bad", {}, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.path, c.headers).status, c.status);
    }
}

TEST_F(PreviewTest, ASavedNoteShowsAtTheNextRequestAndStopFreesThePort) {
    update(first, "Lisbon\n\nNow with fado.", space, {"ROOT/travel/europe"});
    // The web view asks for its icon with every page: answered without a warning.
    EXPECT_EQ(get("/favicon.ico").status, 404);
    const Served index = get(prefix + "/");
    std::smatch link;
    ASSERT_TRUE(std::regex_search(index.body, link, std::regex(R"(href="(/[0-9a-f]{32}/notes/lisbon-[^"]+)\")")));
    EXPECT_THAT(get(link[1]).body, HasSubstr("Now with fado."));

    const std::optional<std::string> log = module->publishPreviewLogPath();
    ASSERT_TRUE(log);
    EXPECT_EQ(fs::path(*log), dir / "logs" / "publish-preview.log");
    std::ifstream in(*log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, HasSubstr(" INFO 200 GET /"));
    EXPECT_THAT(text, Not(HasSubstr("no preview token")));

    module->publishPreviewStop();
    EXPECT_FALSE(module->publishPreviewLogPath());
    EXPECT_EQ(get(prefix + "/").status, 0) << "still answering after stop";
}

TEST_F(PreviewTest, ColdRestartClearsTheSiteCacheAndAThemeZipIsUsed) {
    const fs::path cache = dir / "cache" / "publish" / std::to_string(site.id);
    std::ofstream(cache / "site" / "assets" / "stale.txt") << "stale";
    const std::string restarted = module->publishPreviewColdRestart(uint32_t(site.id), std::nullopt);
    EXPECT_NE(restarted, url);
    EXPECT_FALSE(fs::exists(cache / "site" / "assets" / "stale.txt"));
    EXPECT_TRUE(fs::exists(cache / "theme" / "layout.mustache"));

    // A theme of the user's own, from a zip.
    const fs::path zipPath = dir / "own.zip";
    writeThemeZip(zipPath, {{"theme.json", "{}"},
                            {"layout.mustache", "<body class=\"own-theme\">{{{content}}}</body>"},
                            {"index.mustache", "{{#notes}}[{{title}}]{{/notes}}"},
                            {"note.mustache", "{{#note}}{{{body}}}{{/note}}"},
                            {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"}});
    const std::string own = module->publishPreviewColdRestart(uint32_t(site.id), zipPath.string());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(own, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32})/)")));
    port = std::stoi(m[1]);
    EXPECT_THAT(get(std::string(m[2]) + "/").body, HasSubstr("own-theme"));

    // A theme the core does not have fails with the themes it has.
    module->publishSiteUpdate(uint32_t(site.id), payload(space, "ROOT", "{}", "someone/else"));
    try {
        module->publishPreviewColdRestart(uint32_t(site.id), std::nullopt);
        ADD_FAILURE() << "started";
    } catch (const CallError& e) {
        EXPECT_THAT(e.what(), HasSubstr("sitrox/paper"));
    }
}

// Any local process can connect to the preview without the token. Fifty connections that never
// finish a request once held every worker of the server, and restarting or stopping it waited
// for them for minutes.
TEST_F(PreviewTest, SlowClientsHoldNeitherAPageNorARestartNorAStop) {
    using namespace std::chrono;
    const std::string head = "GET " + prefix + "/ HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(port) + "\r\nX-Slow: 1\r\n";
    slow_http::SlowClients slow(port, 50, head);
    ASSERT_EQ(slow.opened(), 50u);

    const auto asked = steady_clock::now();
    const Served index = get(prefix + "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_LT(steady_clock::now() - asked, 2s) << "a valid request waited behind slow clients";

    auto started = steady_clock::now();
    const std::string restarted = module->publishPreviewRestart(uint32_t(site.id));
    EXPECT_LT(steady_clock::now() - started, 2s) << "the restart waited for slow clients";
    EXPECT_TRUE(slow.allClosedWithin(2s)) << "the old server's connections stay open";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(restarted, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32})/)")));
    port = std::stoi(m[1]);
    prefix = m[2];

    slow_http::SlowClients again(port, 50, head);
    EXPECT_EQ(get(prefix + "/").status, 200);
    started = steady_clock::now();
    module->publishPreviewStop();
    EXPECT_LT(steady_clock::now() - started, 2s) << "the stop waited for slow clients";
    EXPECT_TRUE(again.allClosedWithin(2s));
}

TEST_F(PreviewTest, TagLinksStayBelowTheTokenWhateverTheTagPath) {
    note("Climbing\n\nUp and out.", space, {"ROOT/up/../../escape"});
    note("Long\n\nA long tag.", space, {"ROOT/" + std::string(10000, 'x')});
    const Served index = get(prefix + "/");
    ASSERT_EQ(index.status, 200);
    const std::regex link(R"re(href="([^"]*/tags/[^"]*)")re");
    int links = 0;
    for (auto it = std::sregex_iterator(index.body.begin(), index.body.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1].str();
        SCOPED_TRACE(target.substr(0, 200));
        ++links;
        // Where a browser takes it, dot segments resolved.
        const std::string resolved = fs::path(target).lexically_normal().generic_string();
        EXPECT_EQ(resolved.rfind(prefix + "/tags/", 0), 0u);
        EXPECT_EQ(get(target).status, 200);
    }
    EXPECT_GE(links, 4);
}

// A site's pages are in the interface's language unless its configuration names one: the
// page's lang and the bundled themes' own words, the footer's credit among them.
TEST_F(PreviewTest, PagesAreInTheInterfaceLanguageUnlessTheSiteNamesOne) {
    const std::string english = "Made with Tulm Note";
    const std::string chinese = "使用 Tulm Note 制作";
    const struct {
        const char* name;
        std::optional<std::string> interface; // none: never told
        std::string config;
        std::string theme;
        std::string lang;
        std::string credit;
    } cases[] = {
        {"never told", std::nullopt, "{}", "sitrox/paper", "en", english},
        {"Chinese interface", "zh-CN", "{}", "sitrox/paper", "zh-CN", chinese},
        {"Chinese interface, ink", "zh-CN", "{}", "sitrox/ink", "zh-CN", chinese},
        {"English interface", "en-US", "{}", "sitrox/paper", "en-US", english},
        {"the site names English", "zh-CN", R"({"config":{"language":"en"}})", "sitrox/paper", "en",
         english},
        {"the site names Chinese", "en-US", R"({"config":{"language":"zh-Hans"}})", "sitrox/ink",
         "zh-Hans", chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module = std::make_unique<PublishingModule>(accessTo(library), nullptr);
        if (c.interface)
            module->publishSetInterfaceLanguage(*c.interface);
        module->publishSiteUpdate(uint32_t(site.id), payload(space, "ROOT", c.config, c.theme));
        parsePreviewUrl(module->publishPreviewUrl(uint32_t(site.id), std::nullopt), port, prefix);
        const Served index = get(prefix + "/");
        ASSERT_EQ(index.status, 200);
        EXPECT_THAT(index.body, HasSubstr("<html lang=\"" + c.lang + "\">"));
        EXPECT_THAT(index.body, HasSubstr(c.credit));
        EXPECT_THAT(index.body, Not(HasSubstr(c.credit == english ? chinese : english)));
    }
}

// A bundled theme a previous version installed into the site's cache is installed again when
// this version's differs, for the preview and for an export alike.
TEST_F(PreviewTest, AnOlderCopyOfABundledThemeIsReplaced) {
    const fs::path cache = dir / "cache" / "publish" / std::to_string(site.id);
    // As an earlier version left it: its own layout, marked with the theme's name alone.
    const auto age = [&] {
        std::ofstream(cache / "theme" / "layout.mustache", std::ios::trunc)
            << "<body class=\"old-copy\">{{{content}}}</body>";
        std::ofstream(cache / "theme.source", std::ios::trunc) << "bundled:sitrox/paper";
    };
    age();
    parsePreviewUrl(module->publishPreviewRestart(uint32_t(site.id)), port, prefix);
    const Served index = get(prefix + "/");
    EXPECT_THAT(index.body, Not(HasSubstr("old-copy")));
    EXPECT_THAT(index.body, HasSubstr("Made with Tulm Note"));

    // An export that comes first installs it again too.
    module->publishPreviewStop();
    age();
    publishing_fixture::ChannelRecorder recorder;
    module = std::make_unique<PublishingModule>(
        accessTo(library), [&recorder](int64_t channel, const std::vector<uint8_t>& message) {
            return recorder.post(channel, message);
        });
    module->publishExportSiteStream({7}, uint32_t(site.id), "", true);
    const auto stream = recorder.wait<corelib::ExportEvent>(7);
    ASSERT_TRUE(stream.last<corelib::ExportEvent::done>());
    std::ifstream built(cache / "dist" / "index.html");
    const std::string page((std::istreambuf_iterator<char>(built)), {});
    EXPECT_THAT(page, Not(HasSubstr("old-copy")));
    EXPECT_THAT(page, HasSubstr("Made with Tulm Note"));
    module.reset(); // before the recorder it posts to
}

TEST_F(PreviewTest, DeletingTheSiteStopsItsPreview) {
    module->publishSiteDelete(uint32_t(site.id));
    EXPECT_FALSE(module->publishPreviewLogPath());
    EXPECT_EQ(get(prefix + "/").status, 0);
    EXPECT_FALSE(fs::exists(dir / "cache" / "publish" / std::to_string(site.id)));
}

// A preview over a space of twenty notes with a theme of the test's own and a page budget.
class HostileThemeTest : public PublishingTest {
protected:
    void SetUp() override {
        PublishingTest::SetUp();
        space = spaces->spaceCreate("Blog").id;
        for (int i = 0; i < 20; ++i)
            note("Note " + std::to_string(i) + "\n\nBody.", space, {"topic"});
        clockMs += 1000;
        notes->noteCreate("{{> title}}", "A title that looks like a partial.", space, {}, "{}",
                          "dev");
    }

    // Starts the preview with the bundled layout and pages replaced by `templates`.
    void start(const std::vector<std::pair<std::string, std::string>>& templates,
               PageLimits limits) {
        module.reset();
        corelib::PublishingDeploySetup setup;
        setup.pages = limits;
        module = std::make_unique<PublishingModule>(accessTo(library), nullptr, setup);
        std::map<std::string, std::string> files = {
            {"theme.json", "{}"},
            {"layout.mustache", "<main>{{{content}}}</main>"},
            {"index.mustache", "{{#notes}}[{{title}}]{{/notes}}"},
            {"note.mustache", "{{#note}}{{{body}}}{{/note}}"},
            {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"}};
        for (const auto& [name, text] : templates)
            files[name] = text;
        const fs::path zip = dir / "hostile.zip";
        writeThemeZip(zip, {files.begin(), files.end()});
        const auto site = module->publishSiteCreate(payload(space));
        parsePreviewUrl(module->publishPreviewUrl(uint32_t(site.id), zip.string()), port, prefix);
    }

    std::string space;
    int port = 0;
    std::string prefix;
};

TEST_F(HostileThemeTest, APageOverItsBudgetAnswersAnErrorPageAndALogLine) {
    using namespace std::chrono_literals;
    const struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> templates;
        PageLimits limits;
        int status;
        std::vector<const char*> body;
        const char* logLine; // none: nothing logged as an error
    } cases[] = {
        {"the page's content and a note's title asked for as templates",
         {{"layout.mustache", "<main>{{> content}}{{> title}}|{{{content}}}</main>"}},
         {},
         200,
         {"<main>|[", "[{{&gt; title}}]", "[Note 0]"},
         nullptr},
        {"sections that never finish",
         {{"index.mustache", nestedSections("notes", 8, "")}},
         {16 * 1024 * 1024, 300ms},
         500,
         {"took too long"},
         "500 GET /: the page took too long to render"},
        {"a page larger than its budget",
         {{"index.mustache", nestedSections("notes", 4, "0123456789")}},
         {1024 * 1024, 5000ms},
         500,
         {"larger than 1 MiB"},
         "500 GET /: the page is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.templates, c.limits);
        const Served page = fetch(port, prefix + "/");
        EXPECT_EQ(page.status, c.status);
        for (const char* text : c.body)
            EXPECT_THAT(page.body, HasSubstr(text));
        const std::string log = readLog(dir / "logs" / "publish-preview.log");
        if (c.logLine)
            EXPECT_THAT(log, HasSubstr(c.logLine));
        // The preview still serves other pages.
        EXPECT_EQ(fetch(port, prefix + "/tags/topic.html").status, 200);
        module->publishPreviewStop();
    }
}

TEST_F(HostileThemeTest, StoppingThePreviewNeverWaitsForARender) {
    // A page that would take two minutes to reach its budget.
    start({{"index.mustache", nestedSections("notes", 8, "")}},
          {16 * 1024 * 1024, std::chrono::minutes(2)});
    std::thread request([&] { fetch(port, prefix + "/"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto begin = std::chrono::steady_clock::now();
    module->publishPreviewStop();
    const auto took = std::chrono::steady_clock::now() - begin;
    request.join();
    // Generous for a loaded machine; waiting for the render would take the whole two minutes.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_FALSE(module->publishPreviewLogPath());
}

TEST(SiteRules, TagsAreReRootedAndSlugsReadable) {
    const struct {
        std::vector<std::string> tags;
        std::optional<std::string> root;
        bool belongs;
        std::vector<std::string> kept;
    } cases[] = {
        {{"a/b"}, std::nullopt, true, {"a/b"}},
        {{"ROOT/project/abc", "other"}, "ROOT", true, {"project/abc"}},
        {{"ROOT"}, "ROOT", true, {}},
        {{"ROOTS/x"}, "ROOT", false, {}},
        {{}, "ROOT", false, {}},
    };
    for (const auto& c : cases) {
        const RerootedTags out = rerootTags(c.tags, c.root);
        EXPECT_EQ(out.belongs, c.belongs);
        EXPECT_EQ(out.tags, c.kept);
    }
    EXPECT_EQ(noteSlug("My First Post!", "n0123456789abcdef"), "my-first-post-01234567");
    EXPECT_EQ(noteSlug("中文标题", "n0123456789abcdef"), "note-01234567");
}

TEST(SiteRules, TagPageNamesStayShortAndInsideTheSite) {
    const std::string longTag(10000, 'a');
    std::string chinese;
    for (int i = 0; i < 30; ++i)
        chinese += "旅行";
    const struct {
        const char* name;
        std::string tag;
        const char* kept;   // the name when the tag stays as it is
        const char* prefix; // else the readable start of the cut name
    } cases[] = {
        {"a plain path", "travel/europe", "travel/europe", nullptr},
        {"any letters", "旅行/日本 2026", "旅行/日本 2026", nullptr},
        {"a long tag", longTag, nullptr,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-"},
        {"a long segment of other letters", "notes/" + chinese, nullptr, "notes-"},
        {"a climb out", "a/../../b", nullptr, "a-b-"},
        {"only dots", "..", nullptr, "tag-"},
        {"the current folder", "./x", nullptr, "x-"},
        {"an empty segment", "a//b", nullptr, "a-b-"},
        {"a control character", std::string("a\0b", 3), nullptr, "a-b-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = tagPageName(c.tag);
        if (c.kept) {
            EXPECT_EQ(name, c.kept);
            continue;
        }
        EXPECT_TRUE(name.starts_with(c.prefix)) << name;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"([a-z0-9-]{1,61}-[0-9a-f]{8})"))) << name;
    }
    // Tags that share their first 60 characters keep pages of their own.
    EXPECT_NE(tagPageName(longTag), tagPageName(longTag + "b"));
}

} // namespace
