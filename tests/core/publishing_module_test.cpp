// Publish sites over a small space, and their preview server on 127.0.0.1: what it serves, to
// whom, and that it follows saved notes.
#include "library_fixture.h"
#include "slow_http_clients.h"
#include "publishing/publishing_module.h"
#include "publishing/publishing_schema.h"
#include "publishing/site_renderer.h"
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using corelib::CallError;
using corelib::PublishingModule;
using corelib::PublishSitePayload;
using corelib::Store;
using namespace corelib::publishing;
using namespace library_fixture;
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
        std::smatch m;
        ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32})/)")))
            << url;
        port = std::stoi(m[1]);
        prefix = m[2];
    }

    Served get(const std::string& path, httplib::Headers headers = {}) {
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
    int error = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::pair<const char*, const char*> files[] = {
        {"theme.json", "{}"},
        {"layout.mustache", "<body class=\"own-theme\">{{{content}}}</body>"},
        {"index.mustache", "{{#notes}}[{{title}}]{{/notes}}"},
        {"note.mustache", "{{#note}}{{{body}}}{{/note}}"},
        {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"}};
    for (const auto& [name, data] : files)
        zip_file_add(za, name, zip_source_buffer(za, data, strlen(data), 0), 0);
    ASSERT_EQ(zip_close(za), 0);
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

TEST_F(PreviewTest, DeletingTheSiteStopsItsPreview) {
    module->publishSiteDelete(uint32_t(site.id));
    EXPECT_FALSE(module->publishPreviewLogPath());
    EXPECT_EQ(get(prefix + "/").status, 0);
    EXPECT_FALSE(fs::exists(dir / "cache" / "publish" / std::to_string(site.id)));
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

} // namespace
