// Site export: the whole site built into its dist folder through the export stream, with counts
// that add up, cancellation that keeps the earlier build, one run per site, and the zip of it.
#include "publishing_stream_fixture.h"

#include "publishing/dist_zip.h"
#include "publishing/publish_files.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include <csignal>
#include <sys/resource.h>

namespace fs = std::filesystem;
using corelib::CallError;
using corelib::ExportEvent;
using namespace publishing_fixture;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ExportTest : public PublishingStreamTest {};

TEST_F(ExportTest, BuildsEveryPageWithCountsThatAddUpAndZipsTheResult) {
    const int32_t site = makeSite(50);
    EXPECT_FALSE(publishing().publishDistHasArtifacts(uint32_t(site)));
    EXPECT_THROW(publishing().publishExportDistZipBytes(uint32_t(site)), CallError);

    const auto sink = nextSink();
    publishing().publishExportSiteStream(sink, uint32_t(site), "", true);
    const auto stream = recorder.wait<ExportEvent>(sink.channel);

    ASSERT_TRUE(stream.ended);
    EXPECT_FALSE(stream.error);
    const auto started = stream.all<ExportEvent::started>();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ExportEvent::started>(stream.items.front().value));
    EXPECT_EQ(started[0].sessionTag.size(), 15u);
    EXPECT_TRUE(fs::exists(started[0].logPath));

    // index, 50 notes, the tag "topic" and its five children.
    const uint32_t pages = 1 + 50 + 6;
    const auto progress = stream.all<ExportEvent::progress>();
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p.discovered, pages);
        EXPECT_EQ(p.downloaded + p.pending + p.failedCount, p.discovered);
    }
    EXPECT_EQ(progress.back().downloaded, pages);
    const auto done = stream.last<ExportEvent::done>();
    ASSERT_TRUE(done);
    EXPECT_TRUE(std::holds_alternative<ExportEvent::done>(stream.items.back().value));
    EXPECT_EQ(done->report.downloaded, pages);
    EXPECT_EQ(done->report.failed, 0u);
    EXPECT_EQ(fs::path(done->report.outputDir), dist(site));
    EXPECT_EQ(done->logPath, started[0].logPath);
    EXPECT_GT(done->report.bytesWritten, 0u);

    EXPECT_TRUE(publishing().publishDistHasArtifacts(uint32_t(site)));
    const auto built = filesBelow(dist(site));
    EXPECT_EQ(std::count_if(built.begin(), built.end(),
                            [](const auto& f) { return f.first.rfind("notes/", 0) == 0; }),
              50);
    EXPECT_THAT(built.at("index.html"), HasSubstr("Note 49"));
    // The zip holds exactly the built files, byte for byte.
    EXPECT_EQ(unzip(publishing().publishExportDistZipBytes(uint32_t(site))), built);
    // Nothing runs now, so there is no export log to follow.
    EXPECT_FALSE(publishing().publishExportLogPath());
}

TEST_F(ExportTest, CancelMidwayEndsFailedAndKeepsTheEarlierBuild) {
    const int32_t site = makeSite(50);
    const auto first = nextSink();
    publishing().publishExportSiteStream(first, uint32_t(site), "", true);
    ASSERT_TRUE(recorder.wait<ExportEvent>(first.channel).last<ExportEvent::done>());
    const auto before = filesBelow(dist(site));
    create("# A later note", std::nullopt, {});

    const auto second = nextSink();
    std::atomic<bool> asked{false};
    std::optional<std::string> logWhileRunning;
    recorder.onMessage([&](int64_t channel, const std::vector<uint8_t>& message) {
        corelib::WireReader r(message.data(), message.size());
        if (channel != second.channel || r.readU8() != 0)
            return;
        const auto event = corelib::wireRead<ExportEvent>(r);
        const auto* p = std::get_if<ExportEvent::progress>(&event.value);
        if (p && p->downloaded >= 10 && !asked.exchange(true)) {
            logWhileRunning = publishing().publishExportLogPath();
            publishing().publishExportCancel(uint32_t(site));
        }
    });
    publishing().publishExportSiteStream(second, uint32_t(site), "", true);
    const auto stream = recorder.wait<ExportEvent>(second.channel);
    recorder.onMessage({});

    ASSERT_TRUE(asked);
    ASSERT_TRUE(stream.ended);
    const auto failed = stream.last<ExportEvent::failed>();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(std::holds_alternative<ExportEvent::failed>(stream.items.back().value));
    EXPECT_THAT(failed->message, HasSubstr("cancelled"));
    EXPECT_FALSE(stream.last<ExportEvent::done>());
    EXPECT_LT(stream.all<ExportEvent::progress>().back().downloaded, 57u);
    ASSERT_TRUE(logWhileRunning);
    EXPECT_EQ(*logWhileRunning, stream.all<ExportEvent::started>()[0].logPath);
    // The earlier build stands whole; no staging folder is left beside it.
    EXPECT_EQ(filesBelow(dist(site)), before);
    for (const auto& entry : fs::directory_iterator(dist(site).parent_path()))
        EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr("staging")));
}

TEST_F(ExportTest, EveryStreamEndsWithAFinalEvent) {
    const int32_t site = makeSite(3);
    const int32_t broken = publishing()
                               .publishSiteCreate({"Broken", "", "someone/unknown-theme", std::nullopt, "{}"})
                               .id;
    const struct {
        const char* name;
        uint32_t siteId;
        const char* message;
    } cases[] = {
        {"a site that does not exist", 9999, "does not exist"},
        {"a theme that was never installed", uint32_t(broken), "open the site's preview once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sink = nextSink();
        publishing().publishExportSiteStream(sink, c.siteId, "", true);
        const auto stream = recorder.wait<ExportEvent>(sink.channel);
        ASSERT_TRUE(stream.ended);
        ASSERT_FALSE(stream.items.empty());
        const auto* failed = std::get_if<ExportEvent::failed>(&stream.items.back().value);
        ASSERT_NE(failed, nullptr);
        EXPECT_THAT(failed->message, HasSubstr(c.message));
    }

    // A second export of a site while one runs is refused on its own stream.
    const auto first = nextSink();
    const auto second = nextSink();
    std::atomic<bool> started{false};
    recorder.onMessage([&](int64_t channel, const std::vector<uint8_t>&) {
        if (channel == first.channel && !started.exchange(true))
            publishing().publishExportSiteStream(second, uint32_t(site), "", true);
    });
    publishing().publishExportSiteStream(first, uint32_t(site), "", true);
    EXPECT_TRUE(recorder.wait<ExportEvent>(first.channel).last<ExportEvent::done>());
    recorder.onMessage({});
    const auto refused = recorder.wait<ExportEvent>(second.channel);
    const auto failed = refused.last<ExportEvent::failed>();
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, HasSubstr("busy"));
}

// A site over its own theme (installed by the preview, as a zip theme is), with `config`.
class HostileExportTest : public ExportTest {
protected:
    int32_t siteWithTheme(const std::string& space, const std::string& config,
                          std::vector<std::pair<std::string, std::string>> extra = {}) {
        std::vector<std::pair<std::string, std::string>> files = {
            {"theme.json", "{}"},
            {"layout.mustache", "<main>{{{content}}}</main>"},
            {"index.mustache", "{{#notes}}<a href=\"{{url}}\">{{title}}</a>{{/notes}}"},
            {"note.mustache", "{{#note}}{{#tags}}<a href=\"{{url}}\">#</a>{{/tags}}{{/note}}"},
            {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"}};
        for (auto& file : extra) {
            const auto same = std::find_if(files.begin(), files.end(),
                                           [&](const auto& f) { return f.first == file.first; });
            if (same != files.end())
                *same = file;
            else
                files.push_back(file);
        }
        const fs::path zip = dir / "theme.zip";
        writeThemeZip(zip, files);
        const int32_t site =
            publishing()
                .publishSiteCreate({"Hostile", space, "theme.zip", std::nullopt, config})
                .id;
        publishing().publishPreviewUrl(uint32_t(site), zip.string());
        publishing().publishPreviewStop();
        return site;
    }
};

TEST_F(HostileExportTest, AHugeTagAndAPageOverItsBudgetDoNotFailTheSite) {
    setup.pages.maxBytes = 64 * 1024;
    const std::string space = spaces->spaceCreate("Blog").id;
    const std::string longTag(10000, 'x');
    create("Long tag\n\nText.", space, {longTag});
    create("Climbing\n\nText.", space, {"up/../../../escape"});
    create("Heavy\n\nText.", space, {"heavy"});
    for (int i = 0; i < 5; ++i)
        create("Plain " + std::to_string(i) + "\n\nText.", space, {"t" + std::to_string(i)});
    // Notes under "heavy" get a template that writes far more than a page may.
    const int32_t site = siteWithTheme(space, R"({"folders":{"heavy":"heavy"}})",
                                       {{"heavy.mustache", nestedSections("tags", 8, "x")}});

    const auto sink = nextSink();
    publishing().publishExportSiteStream(sink, uint32_t(site), "", true);
    const auto stream = recorder.wait<ExportEvent>(sink.channel);
    const auto done = stream.last<ExportEvent::done>();
    ASSERT_TRUE(done) << (stream.last<ExportEvent::failed>()
                              ? stream.last<ExportEvent::failed>()->message
                              : std::string("no final event"));
    EXPECT_EQ(done->report.failed, 1u);
    const std::string log = corelib::publishing::readFileBytes(done->logPath).value_or("");
    EXPECT_THAT(log, HasSubstr("/notes/heavy-"));
    EXPECT_THAT(log, HasSubstr("larger than 65536 bytes"));

    const auto built = filesBelow(dist(site));
    EXPECT_EQ(std::count_if(built.begin(), built.end(),
                            [](const auto& f) { return f.first.rfind("notes/", 0) == 0; }),
              7);
    // Every tag link of every page leads to a page of the built site, inside it.
    const std::regex link(R"re(href="(/tags/[^"]+)")re");
    int tagLinks = 0;
    for (const auto& [name, body] : built) {
        for (auto it = std::sregex_iterator(body.begin(), body.end(), link);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1].str().substr(1);
            SCOPED_TRACE(name + " links " + target);
            ++tagLinks;
            EXPECT_THAT(target, Not(HasSubstr("..")));
            EXPECT_LE(target.size(), std::string("tags/").size() + 60 + 9 + 5);
            EXPECT_EQ(built.count(target), 1u);
        }
    }
    EXPECT_EQ(tagLinks, 2 + 5); // the long tag, the climbing one, t0..t4 (heavy's page failed)
    for (const auto& [name, body] : built)
        EXPECT_TRUE(fs::path(name).lexically_normal().string().rfind("..", 0) != 0) << name;
}

TEST_F(HostileExportTest, CancelStopsThePageBeingRendered) {
    // An index that would take two minutes to reach its budget.
    setup.pages.maxTime = std::chrono::minutes(2);
    const std::string space = spaces->spaceCreate("Blog").id;
    for (int i = 0; i < 20; ++i)
        create("# Note " + std::to_string(i), space, {});
    const int32_t site =
        siteWithTheme(space, "{}", {{"index.mustache", nestedSections("notes", 8, "")}});
    const auto sink = nextSink();
    publishing().publishExportSiteStream(sink, uint32_t(site), "", true);
    // The pages are counted just before the index, the first of them, is rendered.
    for (int i = 0;
         i < 500 &&
         recorder.decodeNow<ExportEvent>(sink.channel).all<ExportEvent::progress>().empty();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    publishing().publishExportCancel(uint32_t(site));
    // Within the stream's wait, far below the page's two minutes.
    const auto stream = recorder.wait<ExportEvent>(sink.channel);
    const auto failed = stream.last<ExportEvent::failed>();
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, HasSubstr("cancelled"));
}

TEST_F(ExportTest, APackedSiteOverTheLimitIsRefused) {
    const fs::path folder = dir / "big";
    fs::create_directories(folder / "a");
    corelib::publishing::writeFileBytes(folder / "a" / "one.bin", std::string(4000, 'x'));
    corelib::publishing::writeFileBytes(folder / "two.bin", std::string(4000, 'y'));
    fs::create_symlink(folder / "two.bin", folder / "link.bin");
    try {
        corelib::publishing::zipFolder(folder, 6000);
        ADD_FAILURE() << "packed";
    } catch (const CallError& e) {
        EXPECT_THAT(e.what(), HasSubstr("too large"));
    }
    // Links are left out; the rest packs under "/"-separated names.
    const auto entries = unzip(corelib::publishing::zipFolder(folder, 10000));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.count("a/one.bin"), 1u);
}

// A page that cannot be written (a full disk) is no page left out: the export fails and the
// earlier build stays whole.
TEST_F(ExportTest, AFailedWriteFailsTheExportAndKeepsTheEarlierBuild) {
    const std::string space = spaces->spaceCreate("Blog").id;
    for (int i = 0; i < 20; ++i)
        create("# Note " + std::to_string(i) + "\n\nBody.", space, {});
    const int32_t site =
        publishing().publishSiteCreate({"Full disk", space, "sitrox/paper", std::nullopt, "{}"}).id;
    const auto first = nextSink();
    publishing().publishExportSiteStream(first, uint32_t(site), "", true);
    ASSERT_TRUE(recorder.wait<ExportEvent>(first.channel).last<ExportEvent::done>());
    const auto before = filesBelow(dist(site));
    std::string big = "# Big\n\n";
    while (big.size() < 400 * 1024)
        big += "A sentence that makes a long page. ";
    create(big, space, {});

    // The file system takes no file over 256 KiB: the big note's page cannot be written.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto second = nextSink();
    publishing().publishExportSiteStream(second, uint32_t(site), "", true);
    const auto stream = recorder.wait<ExportEvent>(second.channel);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(stream.last<ExportEvent::done>());
    const auto failed = stream.last<ExportEvent::failed>();
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, HasSubstr("cannot write"));
    EXPECT_EQ(failed->failedCount, 1u);
    EXPECT_EQ(filesBelow(dist(site)), before);
    for (const auto& entry : fs::directory_iterator(dist(site).parent_path()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("staging")));
}

// A killed export leaves its staging folder (and maybe the earlier build it was replacing);
// the next export of the site removes them.
TEST_F(ExportTest, WhatKilledExportsLeftIsRemovedAtTheNextExport) {
    const int32_t site = makeSite(3);
    const fs::path folder = dist(site).parent_path();
    const std::vector<std::string> leftovers = {".dist.staging-0a1b2c3d4e5f",
                                                ".dist.old-a0b1c2d3e4f5"};
    for (const std::string& name : leftovers) {
        fs::create_directories(folder / name / "notes");
        corelib::publishing::writeFileBytes(folder / name / "notes" / "x.html", "cut short");
    }
    fs::create_directories(folder / "site");
    corelib::publishing::writeFileBytes(folder / "keep.txt", "not an export's");
    const auto sink = nextSink();
    publishing().publishExportSiteStream(sink, uint32_t(site), "", true);
    ASSERT_TRUE(recorder.wait<ExportEvent>(sink.channel).last<ExportEvent::done>());
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));
    EXPECT_TRUE(fs::exists(folder / "site"));
    EXPECT_TRUE(fs::exists(dist(site) / "index.html"));
}

// The index lists every note, a tag's page every note under it: their budget grows with them,
// and when the index fails all the same the export ends there rather than building pages for a
// site that cannot replace the old one.
TEST_F(HostileExportTest, TheIndexBudgetFollowsTheNotesAndItsFailureEndsTheExport) {
    setup.pages.maxBytes = 64 * 1024;
    const std::string space = spaces->spaceCreate("Blog").id;
    for (int i = 0; i < 100; ++i)
        create("# Note " + std::to_string(i), space, {"all/t" + std::to_string(i % 3)});
    // About 1 KiB a note: 100 notes pass the 64 KiB of any other page.
    const std::string listing =
        "{{#notes}}<a href=\"{{url}}\">{{title}}</a>" + std::string(1000, '.') + "{{/notes}}";
    const int32_t site =
        siteWithTheme(space, "{}", {{"index.mustache", listing}, {"tag.mustache", listing}});
    {
        const auto sink = nextSink();
        publishing().publishExportSiteStream(sink, uint32_t(site), "", true);
        const auto stream = recorder.wait<ExportEvent>(sink.channel);
        const auto done = stream.last<ExportEvent::done>();
        ASSERT_TRUE(done) << (stream.last<ExportEvent::failed>()
                                  ? stream.last<ExportEvent::failed>()->message
                                  : std::string("no final event"));
        EXPECT_EQ(done->report.failed, 0u);
        const auto built = filesBelow(dist(site));
        EXPECT_GT(built.at("index.html").size(), 100u * 1000u);
        // The parent tag lists all hundred notes.
        ASSERT_TRUE(built.count("tags/all.html"));
        EXPECT_GT(built.at("tags/all.html").size(), 100u * 1000u);
    }
    const auto before = filesBelow(dist(site));
    // An index far over any budget.
    const int32_t broken =
        siteWithTheme(space, "{}", {{"index.mustache", nestedSections("notes", 8, "x")}});
    const auto sink = nextSink();
    publishing().publishExportSiteStream(sink, uint32_t(broken), "", true);
    const auto stream = recorder.wait<ExportEvent>(sink.channel);
    const auto failed = stream.last<ExportEvent::failed>();
    ASSERT_TRUE(failed);
    EXPECT_THAT(failed->message, HasSubstr("index"));
    EXPECT_EQ(failed->failedCount, 1u);
    // Not one other page was built.
    EXPECT_EQ(stream.all<ExportEvent::progress>().back().downloaded, 0u);
    EXPECT_EQ(filesBelow(dist(site)), before);
}

// The index lists every note with its tags, so a site whose notes carry many tags (300 notes
// carrying 3,200 tags made an index over 16 MiB) has an index larger than any other page may be
// (here 256 KiB, for 100 notes carrying 800 tags, 32 on each), and its budget follows the tags
// it lists as well as the notes. Such an index once failed the export.
TEST_F(ExportTest, TheIndexBudgetFollowsTheTagsItLists) {
    setup.pages.maxBytes = 256 * 1024;
    const std::string space = spaces->spaceCreate("Blog").id;
    std::vector<std::string> tags;
    for (int k = 0; k < 800; ++k) {
        std::string name = "group" + std::to_string(k % 8) + "/tag-" + std::to_string(k) + "-";
        name.resize(60, 'x');
        tags.push_back(name);
    }
    for (int i = 0; i < 100; ++i) {
        std::vector<std::string> carried;
        for (int t = 0; t < 32; ++t)
            carried.push_back(tags[size_t(i * 32 + t) % tags.size()]);
        create("# Note " + std::to_string(i) + "\n\nBody.", space, carried);
    }
    const int32_t site =
        publishing()
            .publishSiteCreate({"Tagged", space, "sitrox/paper", std::nullopt, "{}"})
            .id;
    const auto sink = nextSink();
    publishing().publishExportSiteStream(sink, uint32_t(site), "", true);
    const auto stream = recorder.wait<ExportEvent>(sink.channel);
    const auto done = stream.last<ExportEvent::done>();
    const auto failed = stream.last<ExportEvent::failed>();
    ASSERT_TRUE(done) << (failed ? failed->message + "\n" +
                                       corelib::publishing::readFileBytes(failed->logPath)
                                           .value_or("")
                                           .substr(0, 2000)
                                 : std::string("no final event"));
    EXPECT_EQ(done->report.failed, 0u);
    EXPECT_EQ(done->report.downloaded, 1u + 100u + 800u + 8u);
    const auto index = corelib::publishing::readFileBytes(dist(site) / "index.html");
    ASSERT_TRUE(index);
    EXPECT_GT(index->size(), size_t(400) * 1024);
    EXPECT_THAT(*index, HasSubstr("#group7/tag-799-xxx"));
}

} // namespace
