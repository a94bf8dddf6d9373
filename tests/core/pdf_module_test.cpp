#include "images/image_service.h"
#include "markdown/markdown_html_renderer.h"
#include "markdown/parse_arena.h"
#include "pdf/code_highlight.h"
#include "pdf/font_subset.h"
#include "pdf/latex_to_typst.h"
#include "pdf/pdf_module.h"
#include "pdf/typst_document.h"
#include "runtime/subprocess.h"
#include "wire.h"

#include <vips/vips8>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using corelib::CallError;
using corelib::PdfPagePreset;
using corelib::PdfRenderOptions;
using corelib::PdfModule;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

fs::path freshDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("tulm-pdf-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string run(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string out;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A stored upload as the asset store keeps it; answers its note address.
std::string storeImage(const fs::path& docs, int width, int height) {
    corelib::ensureImageLibrary();
    const std::string digest = "ab12cd34ef56" + std::string(52, '0');
    const fs::path folder = docs / "uploads" / "ab" / "12";
    fs::create_directories(folder);
    vips::VImage image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 200;
    image.cast(VIPS_FORMAT_UCHAR).write_to_file((folder / (digest + ".png")).c_str());
    return "quodo://assets/ab12cd34ef56.png";
}

PdfRenderOptions optionsFor(PdfPagePreset preset) {
    PdfRenderOptions o;
    o.pagePreset = preset;
    o.headingNumbering = true;
    o.pageFooter = true;
    o.codeLineNumbers = true;
    o.locale = "en-US";
    o.embedImages = true;
    o.renderMath = true;
    o.assetScheme = "quodo";
    return o;
}

bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    // A killed child nobody reaped yet (no init reaping in a container) counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class PdfModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        docs = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        exporter.setTypesetterPath(TULM_TEST_TYPST);
        exporter.setFontCutterPath(TULM_TEST_FONT_CUTTER);
    }
    void TearDown() override { fs::remove_all(docs); }

    // Empty unless a job folder was left behind.
    bool noJobLeft() const {
        std::error_code ec;
        return !fs::exists(docs / "cache" / "pdf-jobs") || fs::is_empty(docs / "cache" / "pdf-jobs", ec);
    }

    fs::path docs;
    PdfModule exporter;
};

TEST_F(PdfModuleTest, TypesetsTheFixtureNoteAtEachPageSize) {
    const std::string image = storeImage(docs, 320, 200);
    // The CJK line only where the text is checked: its fonts are the slowest part of a run.
    auto noteWith = [&](const std::string& cjkLine) {
        return "# Intro\n\nSome *text* with $\\frac{a}{b} + \\sqrt{x^2}$ inline.\n\n"
               "## Details\n\n" + cjkLine + "```cpp\nint main() {\n  return 0;\n}\n```\n\n"
               "![picture](" + image + ")\n\n$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$\n";
    };
    struct Case {
        const char* name;
        PdfPagePreset preset;
        std::optional<uint16_t> width, height;
        double widthPt, heightPt;
    } cases[] = {
        {"a4", PdfPagePreset::a4, {}, {}, 595.276, 841.89},
        {"phone", PdfPagePreset::phonePortrait, {}, {}, 306.142, 544.252},
        {"custom 100x150", PdfPagePreset::custom, 100, 150, 283.465, 425.197},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfRenderOptions o = optionsFor(c.preset);
        o.pageWidthMm = c.width;
        o.pageHeightMm = c.height;
        const bool a4 = c.preset == PdfPagePreset::a4;
        const auto result = exporter.compileTypstToPdfV2(
            docs.string(), noteWith(a4 ? "中文测试，你好。\n\n" : ""), o);
        ASSERT_TRUE(fs::exists(result.pdfPath));
        EXPECT_EQ(fs::path(result.pdfPath).parent_path(), docs / "cache" / "pdf");
        EXPECT_FALSE(result.warnings) << *result.warnings;
        const std::string info = run("pdfinfo '" + result.pdfPath + "'");
        double width = 0, height = 0;
        const auto at = info.find("Page size:");
        ASSERT_NE(at, std::string::npos);
        std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height);
        EXPECT_NEAR(width, c.widthPt, 0.01);
        EXPECT_NEAR(height, c.heightPt, 0.01);
        if (a4) {
            EXPECT_THAT(info, HasSubstr("Pages:           1"));
            const std::string text = run("pdftotext -layout '" + result.pdfPath + "' -");
            EXPECT_THAT(text, HasSubstr("1 Intro"));
            EXPECT_THAT(text, HasSubstr("1.1 Details"));
            EXPECT_THAT(text, HasSubstr("中文测试"));
            EXPECT_THAT(text, HasSubstr("int main()"));
            EXPECT_THAT(text, ::testing::ContainsRegex("1 ?/ ?1"));
            // The formula was typeset, not printed as its source.
            EXPECT_THAT(text, Not(HasSubstr("\\frac")));
        }
    }
    EXPECT_TRUE(noJobLeft());
}

TEST_F(PdfModuleTest, NoteTextNeverBecomesTypstCode) {
    const std::string note =
        "#import \"x.typ\": *\n\n#read(\"/etc/passwd\")\n\n#include \"main.typ\"\n\n"
        "#eval(\"1 + 1\") ] [ = not a heading\n\n`#raw` and \\\"quotes\\\" and a \\\\ backslash\n\n"
        "```cpp\nauto s = \"])#read(\\\"/etc/passwd\\\")\"; // ]) #eval(\"2 + 2\")\n```\n";
    PdfRenderOptions o = optionsFor(PdfPagePreset::a4);
    o.headingNumbering = false;
    o.pageFooter = false;
    const auto result = exporter.compileTypstToPdfV2(docs.string(), note, o);
    const std::string text = run("pdftotext '" + result.pdfPath + "' -");
    for (const char* shown : {"#import \"x.typ\": *", "#read(\"/etc/passwd\")", "#include \"main.typ\"",
                              "#eval(\"1 + 1\") ] [ = not a heading", "#raw", "#eval(\"2 + 2\")"})
        EXPECT_THAT(text, HasSubstr(shown));
    EXPECT_THAT(text, Not(HasSubstr("root:")));
}

// Notes that try to leave the text they are: each must print as written, and nothing in it may
// be read or evaluated (a read of the job folder would show the document's "#set page" or the
// font list's "<fontconfig>", an evaluated "#str(6*7)" a 42).
TEST_F(PdfModuleTest, HostileNotesPrintAsWritten) {
    struct Case {
        const char* name;
        std::string note;
        std::vector<std::string> shown;
    } cases[] = {
        {"inline formula ending in a line break",
         "Before $a \\\\$ middle $\\text{#str(6*7)}$ after $b \\\\$ end",
         {"Before", "middle", "#str(6*7)", "after", "end"}},
        {"inline formula ending in a line break, then a read",
         "Before $a \\\\$ middle #read(\"fonts.conf\") $\\text{#str(6*7)}$ after",
         {"Before", "middle #read(\"fonts.conf\")", "#str(6*7)", "after"}},
        {"display formula ending in a line break",
         "$$a \\\\$$ then #read(\"main.typ\") $$\\text{#str(6*7)}$$ end",
         {"then #read(\"main.typ\")", "#str(6*7)", "end"}},
        {"line break inside a group",
         "$x^{a \\\\} + \\frac{b \\\\}{c \\\\}$ #str(6*7) $y$ ok",
         {"#str(6*7)", "ok"}},
        {"dollar signs",
         "Costs $5 or $ 6 #str(6*7) and $$ alone",
         {"Costs $5 or $ 6 #str(6*7) and $$ alone"}},
        {"hash", "#str(6*7) #read(\"main.typ\") #{ 1 }", {"#str(6*7) #read(\"main.typ\") #{ 1 }"}},
        {"brackets", "_a ] #str(6*7) [ b_ ] [ ])", {"a ] #str(6*7) [ b", "] [ ])"}},
        {"quotes", "\" #str(6*7) \" \\\" end", {"\" #str(6*7) \" \" end"}},
        {"comments", "a // b /* c */ d $a // b /* c$ e", {"a // b /* c */ d", "e"}},
        {"backslash at the end of a line",
         "one \\\nsecond #str(6*7) \\\n\\\nthird",
         {"one", "second #str(6*7)", "third"}},
        {"formula over lines", "$$a \\\\\nb$$ #str(6*7)", {"#str(6*7)"}},
        {"raw block",
         "```typ\n#read(\"main.typ\") ]) $ #str(6*7)\n```\n\n`#str(6*7) $ ]`",
         {"#read(\"main.typ\") ]) $ #str(6*7)", "#str(6*7) $ ]"}},
        {"heading over two lines",
         "Title #str(6*7) \\\nsecond [x]\n===\n\ntext",
         {"Title #str(6*7)", "second [x]", "text"}},
        {"package import",
         "#import \"@preview/cetz:0.1.2\": *\n\n$\\text{#import \"@preview/cetz:0.1.2\"}$",
         {"#import \"@preview/cetz:0.1.2\": *", "#import \"@preview/cetz:0.1.2\""}},
        {"text with escapes", "$\\text{a \\\\ b \\} \\\\}$ #str(6*7)", {"#str(6*7)"}},
    };
    PdfRenderOptions o = optionsFor(PdfPagePreset::a4);
    o.headingNumbering = false;
    o.pageFooter = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        try {
            const auto result = exporter.compileTypstToPdfV2(docs.string(), c.note, o);
            text = run("pdftotext '" + result.pdfPath + "' -");
        } catch (const CallError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // One line per paragraph, whatever the page's line breaks.
        std::replace(text.begin(), text.end(), '\n', ' ');
        for (const std::string& shown : c.shown)
            EXPECT_THAT(text, HasSubstr(shown));
        EXPECT_THAT(text, Not(HasSubstr("42")));
        EXPECT_THAT(text, Not(HasSubstr("set page")));
        EXPECT_THAT(text, Not(HasSubstr("fontconfig")));
    }
    EXPECT_TRUE(noJobLeft());
}

std::string repeated(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Nesting past what the writer goes into still makes a PDF with the innermost text.
TEST_F(PdfModuleTest, DeeplyNestedNoteMakesAPdf) {
    const std::string note = std::string(20000, '>') + " inner quote\n\n" + repeated("- ", 5000) +
                             "inner list\n\n" + repeated("*a ", 2000) + "inner emphasis" +
                             repeated(" a*", 2000) + "\n\n$" + repeated("\\sqrt{", 30) + "x" +
                             repeated("}", 30) + "$ and $" + repeated("\\sqrt", 2000) + "x$ done\n";
    PdfRenderOptions o = optionsFor(PdfPagePreset::a4);
    const auto result = exporter.compileTypstToPdfV2(docs.string(), note, o);
    std::string text = run("pdftotext '" + result.pdfPath + "' -");
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (const char* shown : {"inner quote", "inner list", "inner emphasis", "done"})
        EXPECT_THAT(text, HasSubstr(shown));
    ASSERT_TRUE(result.warnings);
    EXPECT_THAT(*result.warnings, HasSubstr("Formula printed as its source"));
}

TEST_F(PdfModuleTest, HostileImagesAreLeftOutAndNamed) {
    const std::string stored = storeImage(docs, 40, 40);
    writeFile(docs / "secret.png", "not really");
    const char* hostile[] = {
        "file:///etc/passwd",
        "http://example.invalid/a.png",
        "quodo://assets/../secret.png",
        "quodo://assets/%2e%2e/secret.png",
        "quodo://assets//etc/passwd",
        "quodo://assets/ffffffffffff.png",
        "images/relative.png",
    };
    std::string note = "Text\n\n![ok](" + stored + ")\n\n";
    for (const char* url : hostile)
        note += std::string("![x](") + url + ")\n\n";
    const auto result = exporter.compileTypstToPdfV2(docs.string(), note, optionsFor(PdfPagePreset::a4));
    ASSERT_TRUE(fs::exists(result.pdfPath));
    ASSERT_TRUE(result.warnings);
    for (const char* url : hostile)
        EXPECT_THAT(*result.warnings, HasSubstr(url));
    EXPECT_THAT(*result.warnings, Not(HasSubstr(stored)));
}

TEST_F(PdfModuleTest, FailuresAreClearAndLeaveNothingBehind) {
    // A stand-in typesetter that starts a child and sleeps past the limit.
    const fs::path pidFile = docs / "child.pid";
    const fs::path sleeper = docs / "bin" / "sleeper";
    writeFile(sleeper, "#!/bin/sh\nsleep 30 &\necho $! > '" + pidFile.string() + "'\nwait\n", true);
    const fs::path crasher = docs / "bin" / "crasher";
    writeFile(crasher, "#!/bin/sh\nkill -SEGV $$\n", true);
    const fs::path failing = docs / "bin" / "failing";
    writeFile(failing, "#!/bin/sh\necho 'error: something broke' >&2\nexit 1\n", true);

    struct Case {
        const char* name;
        fs::path program;
        std::string markdown;
        const char* message;
    } cases[] = {
        {"missing program", docs / "bin" / "nothing-here", "x", "PDF export needs the typst program"},
        {"time limit", sleeper, "x", "took longer than"},
        {"crash", crasher, "x", "crashed"},
        {"compile error", failing, "x", "something broke"},
        {"note too large", sleeper, std::string(PdfModule::kMaxMarkdownBytes + 1, 'a'),
         "too large"},
    };
    exporter.setTimeLimit(std::chrono::milliseconds(800));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exporter.setTypesetterPath(c.program);
        try {
            exporter.compileTypstToPdfV2(docs.string(), c.markdown, optionsFor(PdfPagePreset::a4));
            ADD_FAILURE() << "no error";
        } catch (const CallError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        EXPECT_TRUE(noJobLeft());
    }
    std::ifstream pidIn(pidFile);
    pid_t child = 0;
    ASSERT_TRUE(pidIn >> child);
    // The group's SIGKILL reaches the grandchild asynchronously: on a loaded machine it can
    // still be running for a moment after the call returned. Left alive it would run for 30 s.
    bool gone = false;
    for (int i = 0; i < 100 && !(gone = processGone(child)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(gone);
    EXPECT_TRUE(!fs::exists(docs / "cache" / "pdf") || fs::is_empty(docs / "cache" / "pdf"));
}

// The typesetter stopped by its memory or processor time limit: the user gets one clear error.
TEST_F(PdfModuleTest, TypesetterOutOfMemoryOrTimeIsTooLargeOrComplex) {
    // Real typst, asked for an array of about 2 GB.
    const fs::path hungry = docs / "bin" / "hungry";
    writeFile(hungry,
              "#!/bin/sh\nprintf '#let a = range(60000000)\\n#a.len()\\n' > big.typ\nexec '" +
                  std::string(TULM_TEST_TYPST) + "' compile big.typ out.pdf\n",
              true);
    const fs::path busy = docs / "bin" / "busy";
    writeFile(busy, "#!/bin/sh\nwhile :; do :; done\n", true);
    struct Case {
        const char* name;
        fs::path program;
    } cases[] = {{"memory", hungry}, {"processor time", busy}};
    exporter.setTimeLimit(std::chrono::seconds(30));
    exporter.setResourceLimits(256 << 20, std::chrono::seconds(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exporter.setTypesetterPath(c.program);
        const auto started = std::chrono::steady_clock::now();
        try {
            exporter.compileTypstToPdfV2(docs.string(), "x", optionsFor(PdfPagePreset::a4));
            ADD_FAILURE() << "no error";
        } catch (const CallError& e) {
            EXPECT_STREQ(e.what(), PdfModule::kTooLargeOrComplex);
        }
        // Stopped by its limit, not by the 30 s wall clock.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
        EXPECT_TRUE(noJobLeft());
    }
}

// Typst fetches "@preview" packages on demand: the job's run finds none stored and its
// download goes nowhere. The stand-in replaces the job's document with such an import and runs
// the real typst with the job's arguments, but only behind a proxy no one can listen on, so this
// test never leaves the machine.
TEST_F(PdfModuleTest, PackageImportsAreNeverDownloaded) {
    const fs::path envFile = docs / "typesetter.env";
    const fs::path importer = docs / "bin" / "importer";
    writeFile(importer,
              "#!/bin/sh\nenv > '" + envFile.string() +
                  "'\nfor v in \"$HTTPS_PROXY\" \"$https_proxy\" \"$HTTP_PROXY\" \"$http_proxy\" "
                  "\"$ALL_PROXY\" \"$all_proxy\"; do\n  [ \"$v\" = http://0.0.0.0:0 ] || exit 3\n"
                  "done\nprintf '#import \"@preview/cetz:0.1.2\": *\\n' > main.typ\nexec '" +
                  std::string(TULM_TEST_TYPST) + "' \"$@\"\n",
              true);
    exporter.setTypesetterPath(importer);
    try {
        exporter.compileTypstToPdfV2(docs.string(), "x", optionsFor(PdfPagePreset::a4));
        ADD_FAILURE() << "no error";
    } catch (const CallError& e) {
        EXPECT_THAT(e.what(), HasSubstr("failed to download package"));
        EXPECT_THAT(e.what(), HasSubstr("Connection refused"));
    }
    // Its package folders were the job's own, gone with it.
    std::ifstream in(envFile);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string jobs = (docs / "cache" / "pdf-jobs").string();
    EXPECT_THAT(env, HasSubstr("XDG_CACHE_HOME=" + jobs));
    EXPECT_THAT(env, HasSubstr("XDG_DATA_HOME=" + jobs));
    EXPECT_TRUE(noJobLeft());
}

TEST_F(PdfModuleTest, KeepsOnlyTheNewestFivePdfs) {
    const fs::path fake = docs / "bin" / "fake-typst";
    writeFile(fake, "#!/bin/sh\nfor a; do last=$a; done\nprintf '%%PDF-1.4\\n' > \"$last\"\n", true);
    exporter.setTypesetterPath(fake);
    std::vector<std::string> made;
    for (int i = 0; i < 7; ++i)
        made.push_back(exporter.compileTypstToPdfV2(docs.string(), "x", optionsFor(PdfPagePreset::a4)).pdfPath);
    int left = 0;
    for (const auto& entry : fs::directory_iterator(docs / "cache" / "pdf"))
        left += entry.path().extension() == ".pdf";
    EXPECT_EQ(left, 5);
    EXPECT_TRUE(fs::exists(made.back()));
    EXPECT_FALSE(fs::exists(made.front()));
}

// Pids a stand-in typesetter wrote: its own and its child's, one a line.
std::vector<pid_t> pidsIn(const fs::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;)
        pids.push_back(pid);
    return pids;
}

bool allGoneWithin(const std::vector<pid_t>& pids, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (std::all_of(pids.begin(), pids.end(), processGone))
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A job stopped from another thread (a newer render, the page left, the application quitting)
// ends at once with its typesetter's whole process group, instead of running to its time limit.
TEST_F(PdfModuleTest, AStoppedJobEndsWithItsTypesetterAndFailsAsCancelled) {
    const fs::path pids = docs / "typesetter.pids";
    const fs::path sleeper = docs / "bin" / "sleeper";
    writeFile(sleeper,
              "#!/bin/sh\necho $$ >> '" + pids.string() + "'\nsleep 30 &\necho $! >> '" +
                  pids.string() + "'\nwait\n",
              true);
    exporter.setTypesetterPath(sleeper);
    struct Case {
        const char* name;
        std::optional<uint64_t> jobId;
        std::function<void()> stop;
    } cases[] = {
        {"stopped by its number", 7, [&] { exporter.cancelTypesetting(7); }},
        {"another job's number stops nothing, then its own", 8,
         [&] {
             exporter.cancelTypesetting(9);
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_FALSE(processGone(pidsIn(pids).front())) << "stopped by another's number";
             exporter.cancelTypesetting(8);
         }},
        {"stopped by the shutdown", std::nullopt, [&] { exporter.stopForShutdown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(pids);
        PdfRenderOptions options = optionsFor(PdfPagePreset::a4);
        options.jobId = c.jobId;
        std::string failure;
        std::thread job([&] {
            try {
                exporter.compileTypstToPdfV2(docs.string(), "x", options);
            } catch (const CallError& e) {
                failure = e.what();
            }
        });
        const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pidsIn(pids).size() < 2 && std::chrono::steady_clock::now() < waitUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(pidsIn(pids).size(), 2u) << "the typesetter never started";
        const auto stopped = std::chrono::steady_clock::now();
        c.stop();
        job.join();
        // Far below the 60 s the job would otherwise have run.
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
        EXPECT_EQ(failure, PdfModule::kCancelled);
        EXPECT_TRUE(allGoneWithin(pidsIn(pids), std::chrono::seconds(5)));
        EXPECT_TRUE(noJobLeft());
    }

    // After the shutdown every job fails at once; before it, a job stopped before it began never
    // starts its typesetter.
    fs::remove(pids);
    EXPECT_THROW(exporter.compileTypstToPdfV2(docs.string(), "x", optionsFor(PdfPagePreset::a4)),
                 CallError);
    PdfModule fresh;
    fresh.setTypesetterPath(sleeper);
    fresh.cancelTypesetting(11);
    PdfRenderOptions options = optionsFor(PdfPagePreset::a4);
    options.jobId = 11;
    try {
        fresh.compileTypstToPdfV2(docs.string(), "x", options);
        ADD_FAILURE() << "no error";
    } catch (const CallError& e) {
        EXPECT_STREQ(e.what(), PdfModule::kCancelled);
    }
    EXPECT_FALSE(fs::exists(pids));
}

// Resident memory of this process now, from /proc/self/statm.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// 42,000 distinct CJK characters, about 120 KB: the unified ideographs, extension A, the
// Hangul syllables, then extension B.
std::string manyCjkCharacters() {
    std::string text;
    size_t count = 0;
    auto add = [&](char32_t first, char32_t last) {
        for (char32_t cp = first; cp <= last && count < 42000; ++cp, ++count) {
            if (cp < 0x10000) {
                text += char(0xE0 | (cp >> 12));
            } else {
                text += char(0xF0 | (cp >> 18));
                text += char(0x80 | ((cp >> 12) & 0x3F));
            }
            text += char(0x80 | ((cp >> 6) & 0x3F));
            text += char(0x80 | (cp & 0x3F));
            if (count % 100 == 99)
                text += "\n\n";
        }
    };
    add(0x4E00, 0x9FFF);
    add(0x3400, 0x4DBF);
    add(0xAC00, 0xD7A3);
    add(0x20000, 0x2A6DF);
    return text;
}

// A note with tens of thousands of distinct CJK characters once took 340 MB of this process per
// export to cut its faces, cut again each time (larger than what was kept in memory) and never
// given back. The faces are cut by the font cutter's process now, and kept on disk for the next
// export of the same note.
TEST_F(PdfModuleTest, LargeCjkCutsTakeNoMemoryHereAndAreKeptForTheNextExport) {
    if (!fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    // The typesetter's part is not measured here: a stand-in that lists the faces it was given.
    const fs::path seen = docs / "faces-seen";
    const fs::path fake = docs / "bin" / "fake-typst";
    writeFile(fake,
              "#!/bin/sh\nfor a; do [ \"$prev\" = --font-path ] && ls -1 \"$a\" >> '" +
                  seen.string() + "'; prev=$a; last=$a; done\nprintf '%%PDF-1.4\\n' > \"$last\"\n",
              true);
    exporter.setTypesetterPath(fake);
    // Cutting four faces takes about 16 s of processor time: room for a loaded machine.
    exporter.setTimeLimit(std::chrono::minutes(5));
    exporter.setResourceLimits(PdfModule::kAddressSpaceLimit, std::chrono::seconds(240));
    const std::string note = "# 字\n\n" + manyCjkCharacters();
    const fs::path kept = docs / "cache" / "pdf-fonts";
    auto keptFiles = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(kept, ec), end; !ec && it != end; it.increment(ec))
            names.insert(it->path().filename().string());
        return names;
    };

    const double before = residentMb();
    std::set<std::string> afterFirst;
    for (int render = 1; render <= 4; ++render) {
        SCOPED_TRACE(render);
        exporter.compileTypstToPdfV2(docs.string(), note, optionsFor(PdfPagePreset::a4));
        if (render == 1)
            afterFirst = keptFiles();
        else
            EXPECT_EQ(keptFiles(), afterFirst) << "cut again";
        EXPECT_TRUE(noJobLeft());
    }
    const double growth = residentMb() - before;
    EXPECT_LT(growth, 100.0) << "MB kept by this process after four exports";
    // Four faces (the sans and its monospaced sibling, regular and bold), kept and handed to the
    // typesetter cut on every export.
    EXPECT_EQ(std::count_if(afterFirst.begin(), afterFirst.end(),
                            [](const std::string& name) { return name.ends_with(".otf"); }),
              4);
    std::ifstream in(seen);
    const std::string faces((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(faces.begin(), faces.end(), '\n'), 4 * 4) << faces;
    EXPECT_THAT(faces, Not(HasSubstr(".ttc")));
}

// The printed text of a PDF with every space and line break taken out.
std::string printedCharacters(const std::string& pdf) {
    std::string text = run("pdftotext '" + pdf + "' -");
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
               text.end());
    return text;
}

// Text with nowhere to break once ran off the page's right edge and was lost: a 500-letter word
// showed 81 letters, 300 "=" showed 93, long inline code and table cells lost their ends. A run
// wider than its line now breaks where the line ends, in every place text is set.
TEST_F(PdfModuleTest, LongRunsWithNowhereToBreakKeepEveryCharacterOnThePage) {
    struct Run {
        const char* where;
        std::string text;
        std::string markdown;
    };
    const std::string url = "https://example.com/" + std::string(160, 'q');
    const std::vector<Run> runs = {
        {"paragraph", std::string(500, 'a'), "Before " + std::string(500, 'a') + " after."},
        {"equals signs", std::string(300, '='), std::string(300, '=')},
        {"inline code", std::string(200, 'c'), "Inline `" + std::string(200, 'c') + "` code."},
        {"table cell", std::string(150, 't'),
         "| Name | Value |\n| --- | --- |\n| cell | " + std::string(150, 't') + " |"},
        {"link text", std::string(180, 'l'),
         "A [" + std::string(180, 'l') + "](https://example.com/x) link."},
        {"autolink", url, "See <" + url + ">."},
        {"heading", std::string(120, 'h'), "## Heading " + std::string(120, 'h')},
        {"block quote", std::string(200, 'w'), "> Quote " + std::string(200, 'w')},
        {"list item", std::string(200, 'i'), "- item " + std::string(200, 'i')},
        {"code block", std::string(300, 'k'), "```\n" + std::string(300, 'k') + "\n```"},
        {"highlighted code", std::string(300, '9'), "```cpp\nint x = " + std::string(300, '9') + ";\n```"},
        {"across emphasis", std::string(100, 'b') + std::string(100, 'B'),
         "**" + std::string(100, 'b') + "**" + std::string(100, 'B')},
        {"Greek", repeated("Ω", 200), repeated("Ω", 200)},
    };
    std::string note = "# Long runs\n\n";
    for (const Run& r : runs)
        note += r.markdown + "\n\n";
    for (const PdfPagePreset preset : {PdfPagePreset::a4, PdfPagePreset::phonePortrait}) {
        SCOPED_TRACE(int(preset));
        // No footer between the two halves of a run that goes on over a page.
        PdfRenderOptions options = optionsFor(preset);
        options.pageFooter = false;
        const auto result = exporter.compileTypstToPdfV2(docs.string(), note, options);
        const std::string printed = printedCharacters(result.pdfPath);
        for (const Run& r : runs)
            EXPECT_THAT(printed, HasSubstr(r.text)) << r.where;
    }
}

// A line of 100,000 characters goes on over pages, in paragraphs the typesetter lays out in
// time (one paragraph of it took minutes).
TEST_F(PdfModuleTest, AVeryLongLineIsPrintedWhole) {
    const auto result = exporter.compileTypstToPdfV2(
        docs.string(), std::string(100000, 'x') + "\n", optionsFor(PdfPagePreset::a4));
    const std::string printed = printedCharacters(result.pdfPath);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), 'x'), 100000);
}

// Chinese text sets its dashes and ellipses ("——", "……") in its own face, full width, and a
// line break between two Chinese sentences is no space; Latin text keeps its own dashes and the
// space between its lines.
TEST_F(PdfModuleTest, ChineseTextKeepsItsDashesAndJoinsItsLines) {
    if (!fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const std::string note = "他说——这是真的……然后离开了。\n第二句紧接着。\n“引号”\n"
                             "*强调*……\n\nEnglish line\nnext line — and … stay Latin.\n";
    corelib::pdf::TypstDocumentOptions o;
    o.locale = "zh-CN";
    const std::string source = corelib::pdf::buildTypstDocument(note, o).source;
    EXPECT_THAT(source, HasSubstr("#\"他说\"#tulmcjk(\"——\")#\"这是真的\"#tulmcjk(\"……\")"));
    EXPECT_THAT(source, HasSubstr("#emph[#\"强调\"]#tulmcjk(\"……\")"));
    EXPECT_THAT(source, HasSubstr("\"English line next line — and … stay Latin.\""));

    PdfRenderOptions options = optionsFor(PdfPagePreset::a4);
    options.locale = "zh-CN";
    const auto result = exporter.compileTypstToPdfV2(docs.string(), note, options);
    const std::string text = run("pdftotext '" + result.pdfPath + "' -");
    EXPECT_THAT(text, HasSubstr("他说——这是真的……然后离开了。第二句紧接着。“引号”强调……"));
    EXPECT_THAT(text, HasSubstr("English line next line — and … stay Latin."));
}

// Paragraphs of inline formulas, as a note of several megabytes has them.
std::string formulaParagraphs(size_t bytes) {
    static const char* const formulas[] = {"$x^{2}+y_{i}$", "$\\frac{a}{b}$", "$\\sqrt{n+1}$",
                                           "$\\alpha\\beta$", "$e^{i\\pi}+1=0$"};
    std::string note;
    for (size_t line = 0; note.size() < bytes; ++line) {
        for (size_t k = 0; k < 8; ++k)
            note += std::string(formulas[(line + k) % 5]) + " word ";
        note += line % 6 == 5 ? "\n\n" : "\n";
    }
    return note;
}

// Turning a note of megabytes into a document takes seconds, most of them in the parser's inline
// pass, and a stop (a newer render, the page left, quitting) once waited for all of it. The
// conversion now calls its checkpoint all along, the parser's pass included, and ends with what
// the checkpoint throws wherever it is.
TEST(TypstDocument, AStopEndsTheConversionWhereverItIs) {
    struct Stopped {};
    std::string table = "| a | b |\n| --- | --- |\n";
    while (table.size() < (512 << 10))
        table += "| cell $x_1$ | more *text* |\n";
    const struct {
        const char* name;
        std::string markdown;
    } notes[] = {
        {"formulas", formulaParagraphs(1 << 20)},
        {"list", repeated("- item with $x_{1}$ and *text*\n", 30000)},
        {"one line", std::string(1 << 20, 'x')},
        {"table", table},
    };
    for (const auto& note : notes) {
        SCOPED_TRACE(note.name);
        // The parser alone, for the notes that keep it busy.
        if (note.markdown.find('$') != std::string::npos) {
            size_t calls = 0;
            corelib::md::ParseArena arena([&] { ++calls; });
            corelib::md::MarkdownHtmlRenderer::parse(note.markdown, &arena);
            EXPECT_GE(calls, note.markdown.size() / (64 << 10)) << "checkpoints in the parser";
        }
        size_t total = 0;
        corelib::pdf::TypstDocumentOptions counted;
        counted.checkpoint = [&] { ++total; };
        corelib::pdf::buildTypstDocument(note.markdown, counted);
        EXPECT_GE(total, note.markdown.size() / (64 << 10));
        for (const size_t stopAt : {size_t(1), total / 3, total / 2, total}) {
            SCOPED_TRACE(stopAt);
            size_t calls = 0;
            corelib::pdf::TypstDocumentOptions o;
            o.checkpoint = [&] {
                if (++calls >= stopAt)
                    throw Stopped{};
            };
            EXPECT_THROW(corelib::pdf::buildTypstDocument(note.markdown, o), Stopped);
            EXPECT_EQ(calls, stopAt) << "went on after the stop";
        }
    }
}

TEST(PdfPage, PresetsMarginsAndCustomLimits) {
    auto page = [](PdfPagePreset preset, std::optional<uint16_t> w, std::optional<uint16_t> h,
                   std::optional<uint16_t> margin) {
        PdfRenderOptions o;
        o.pagePreset = preset;
        o.pageWidthMm = w;
        o.pageHeightMm = h;
        o.marginMm = margin;
        const auto p = PdfModule::pageOf(o);
        return std::to_string(p.widthMm) + "x" + std::to_string(p.heightMm) + "/" + std::to_string(p.marginMm);
    };
    EXPECT_EQ(page(PdfPagePreset::phonePortrait, {}, {}, {}), "108x192/11");
    EXPECT_EQ(page(PdfPagePreset::a5, {}, {}, {}), "148x210/15");
    EXPECT_EQ(page(PdfPagePreset::a4, {}, {}, 30), "210x297/25");
    EXPECT_EQ(page(PdfPagePreset::a4, {}, {}, 5), "210x297/8");
    EXPECT_EQ(page(PdfPagePreset::custom, 100, 150, {}), "100x150/10");
    EXPECT_EQ(page(PdfPagePreset::custom, {}, {}, {}), "210x297/21");
    EXPECT_EQ(page(PdfPagePreset::custom, 420, 594, {}), "420x594/25");
    EXPECT_THROW(page(PdfPagePreset::custom, 79, 150, {}), CallError);
    EXPECT_THROW(page(PdfPagePreset::custom, 100, 595, {}), CallError);
}

TEST(LatexToTypst, CommonFormulas) {
    struct Case {
        const char* latex;
        const char* typst;
    } cases[] = {
        {"\\frac{a}{b}", "frac(a, b)"},
        {"x^2 + y_{i,j}", "x^(2) plus y_(i \\, j)"},
        {"\\sqrt{2} \\sqrt[3]{x}", "sqrt(2) root(3, x)"},
        {"\\alpha\\Omega\\varepsilon", "alpha Omega epsilon"},
        {"\\sum_{i=1}^{n} i", "sum_(i eq 1)^(n) i"},
        {"\\int_0^\\infty e^{-x} dx", "integral_(0)^(infinity) e^(minus x) d x"},
        {"\\lim_{x \\to 0}", "lim_(x arrow.r 0)"},
        {"\\left( \\frac{1}{2} \\right]", "lr(paren.l frac(1, 2) bracket.r)"},
        {"\\left. x \\right|", "lr(x bar.v)"},
        {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "mat(delim: \"(\", a, b; c, d)"},
        {"\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}",
         "cases(1 & x gt 0, 0 & \"else\")"},
        {"\\text{a \"q\" \\\\ b}", "\"a \\\"q\\\" \\\\ b\""},
        {"\\mathbb{R} \\mathbf{v} \\hat{x}", "bb(R) bold(v) hat(x)"},
        {"a \\leq b \\neq c \\Rightarrow d", "a lt.eq b eq.not c arrow.r.double d"},
        {"\\operatorname{rank}", "op(\"rank\")"},
        {"ab", "a b"},
        {"3.14", "3.14"},
        {"", "zws"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latex);
        const auto out = corelib::pdf::latexToTypstMath(c.latex);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.typst);
    }
    // Outside the subset, or malformed: the caller prints the source.
    for (const char* bad : {"\\unknowncommand", "\\frac{a}", "{a", "a}", "\\begin{tikzpicture}\\end{tikzpicture}",
                            "#import", "\\text{a", "`x`"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(corelib::pdf::latexToTypstMath(bad));
    }
}

// Every backslash of the math outside its string literals starts an escape of one of our own
// symbols or a line break ("\ "): none may escape a closing parenthesis, a comma or the "$" the
// caller puts after the formula.
bool escapesOnlyOurOwn(const std::string& math) {
    bool inString = false;
    for (size_t i = 0; i < math.size(); ++i) {
        const char c = math[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '\\' && (i + 1 == math.size() || !std::strchr(" _,;@", math[i + 1])))
            return false;
    }
    return !inString;
}

TEST(LatexToTypst, LineBreaksNeverEscapeWhatFollows) {
    struct Case {
        const char* latex;
        const char* typst;
    } cases[] = {
        {"a \\\\", "a"},
        {"a \\\\ \\\\", "a"},
        {"\\\\", "zws"},
        {"a \\\\ b", "a \\ b"},
        {"x^{a \\\\}", "x^(a)"},
        {"\\frac{a \\\\}{b \\\\}", "frac(a, b)"},
        {"\\sqrt{\\\\}", "sqrt(zws)"},
        {"\\left( a \\\\ \\right)", "lr(paren.l a paren.r)"},
        {"\\begin{aligned} a & b \\\\ c & \\end{aligned}", "a & b \\ c &"},
        {"\\begin{aligned} a \\\\ \\\\ \\end{aligned} \\\\", "a"},
        {"\\text{\\\\} \\_ \\, \\; @", "\"\\\\\" \\_ thin thick \\@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latex);
        const auto out = corelib::pdf::latexToTypstMath(c.latex);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.typst);
        EXPECT_TRUE(escapesOnlyOurOwn(*out)) << *out;
    }
}

// Nesting as deep as a note can make it: the converter gives up (the formula is printed as its
// source) instead of running the stack out, and moderate nesting still converts.
TEST(LatexToTypst, DeepNestingGivesUpInsteadOfOverflowing) {
    struct Case {
        const char* name;
        std::string latex;
        bool converts;
    } cases[] = {
        {"sqrt chain", repeated("\\sqrt", 50000) + "x", false},
        {"sqrt chain in braces", repeated("\\sqrt{", 50000) + "x" + repeated("}", 50000), false},
        {"frac chain", repeated("\\frac{1}", 50000) + "{x}", false},
        {"nested braces", repeated("{", 50000) + "x" + repeated("}", 50000), false},
        {"nested scripts", repeated("x^{", 50000) + "x" + repeated("}", 50000), false},
        {"nested left", repeated("\\left(", 50000) + "x" + repeated("\\right)", 50000), false},
        {"accents", repeated("\\hat", 50000) + "x", false},
        {"flat brackets", repeated("[", 50000) + "x" + repeated("]", 50000), true},
        {"moderate sqrt chain", repeated("\\sqrt{", 20) + "x" + repeated("}", 20), true},
        {"moderate fractions", repeated("\\frac{1}{", 20) + "x" + repeated("}", 20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(corelib::pdf::latexToTypstMath(c.latex).has_value(), c.converts);
    }
}

// How deep the document's brackets and parentheses nest, outside its string literals.
size_t nestingOf(const std::string& source) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '(') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == ')') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The document without the zero-width spaces that let long runs break.
std::string withoutBreaks(const std::string& source) {
    std::string out;
    for (size_t at = 0, next; at < source.size(); at = next + 3) {
        next = std::min(source.find("\u200B", at), source.size());
        out.append(source, at, next - at);
    }
    return out;
}

// The same for the note around the formulas: block quotes, lists and emphasis deeper than the
// writer goes are flattened, and their innermost text is still written.
TEST(TypstDocument, DeepNestingIsFlattenedNotRecursed) {
    struct Case {
        const char* name;
        std::string markdown;
    } cases[] = {
        {"block quotes", std::string(20000, '>') + " inner text"},
        {"lists", repeated("- ", 20000) + "inner text"},
        {"quotes in lists", repeated("> 1. ", 10000) + "inner text"},
        {"emphasis", repeated("*", 50000) + "inner text" + repeated("*", 50000)},
        {"emphasis pairs", repeated("*a ", 20000) + "inner text" + repeated(" a*", 20000)},
        {"strong and emphasis", repeated("**_", 20000) + "inner text" + repeated("_**", 20000)},
        {"strikethrough", repeated("~~*", 20000) + "inner text" + repeated("*~~", 20000)},
        {"links in emphasis", repeated("*[a ", 20000) + "inner text" + repeated("](b)*", 20000)},
        {"brackets", repeated("[", 50000) + "inner text" + repeated("]", 50000)},
        {"footnote", "x[^a]\n\n[^a]: " + std::string(20000, '>') + " inner text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = corelib::pdf::buildTypstDocument(c.markdown, {});
        EXPECT_THAT(withoutBreaks(doc.source), HasSubstr("inner text"));
        EXPECT_LE(nestingOf(doc.source), 80u);
    }
    const auto formula =
        corelib::pdf::buildTypstDocument("$" + repeated("\\sqrt", 50000) + "x$", {});
    ASSERT_EQ(formula.warnings.size(), 1u);
    EXPECT_THAT(formula.warnings[0], HasSubstr("Formula printed as its source"));
}

// Dollars that open no formula are each searched for a close; a long run of them must not
// search the rest of the paragraph once per dollar.
TEST(TypstDocument, LongRunsOfUnclosedDollarsStayLinear) {
    const std::string note = repeated("$a ", 700000) + "end";
    const auto started = std::chrono::steady_clock::now();
    const auto doc = corelib::pdf::buildTypstDocument(note, {});
    // Linear, this takes well under a second; searched per dollar, many minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_THAT(doc.source, HasSubstr("#\"$a $a $a "));
    EXPECT_THAT(doc.source, HasSubstr("$a end\""));
}

// Tables keep their columns' alignment; task items print a drawn box in place of the bullet.
TEST(TypstDocument, TableAlignmentAndTaskBoxes) {
    struct Case {
        const char* name;
        std::string markdown;
        std::vector<std::string> has;
        std::vector<std::string> hasNot;
    } cases[] = {
        {"aligned columns", "| Item | Count | Mid |\n| :-- | --: | :-: |\n| a | 1 | x |\n",
         {"align: (left, right, center)"}, {}},
        {"default alignment", "| A | B |\n| - | - |\n| 1 | 2 |\n", {"align: (left, left)"}, {}},
        {"bullet tasks", "- [ ] open\n- [x] done\n- plain\n",
         {"#tulmtasks(tight: true, (tulmbox(false), [#\"open\"]), (tulmbox(true), [#\"done\"]), "
          "([•], [#\"plain\"]))"},
         {"☐", "☑", "#list("}},
        {"numbered task keeps its number", "1. [ ] first\n",
         {"#enum(start: 1, tight: true, [#tulmbox(false)#h(0.4em)#\"first\"])"}, {"☐"}},
        {"plain list stays a list", "- a\n- b\n", {"#list(tight: true, [#\"a\"], [#\"b\"])"},
         {"tulmtasks("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = corelib::pdf::buildTypstDocument(c.markdown, {});
        for (const std::string& text : c.has)
            EXPECT_THAT(doc.source, HasSubstr(text));
        const std::string body = doc.source.substr(doc.source.find("#let tulmcode"));
        for (const std::string& text : c.hasNot)
            EXPECT_THAT(body, Not(HasSubstr(text)));
    }
}

TEST_F(PdfModuleTest, TasksAndAlignedTablesTypeset) {
    PdfRenderOptions o = optionsFor(PdfPagePreset::a5);
    o.pageFooter = false;
    const auto result = exporter.compileTypstToPdfV2(
        docs.string(),
        "- [ ] open task\n- [x] done task\n\n| Item | Count |\n| :-- | --: |\n| apples | 7 |\n", o);
    const std::string text = run("pdftotext -layout '" + result.pdfPath + "' -");
    EXPECT_THAT(text, HasSubstr("open task"));
    EXPECT_THAT(text, HasSubstr("done task"));
    EXPECT_THAT(text, Not(HasSubstr("•")));
    EXPECT_THAT(text, ::testing::ContainsRegex("apples +7"));
}

// Heading numbers start at the highest level the note uses: a note of "##" sections is
// numbered 1, 1.1, 2, never 0.1.
TEST_F(PdfModuleTest, HeadingNumbersStartAtTheNotesTopLevel) {
    const struct {
        const char* markdown;
        std::vector<std::string> numbered;
    } cases[] = {
        {"## Alpha\n\ntext\n\n### Beta\n\n## Gamma\n", {"1 Alpha", "1.1 Beta", "2 Gamma"}},
        {"### Deep\n\n#### Deeper\n", {"1 Deep", "1.1 Deeper"}},
        {"# Top\n\n## Sub\n", {"1 Top", "1.1 Sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        PdfRenderOptions o = optionsFor(PdfPagePreset::a5);
        o.pageFooter = false;
        const auto result = exporter.compileTypstToPdfV2(docs.string(), c.markdown, o);
        const std::string text = run("pdftotext '" + result.pdfPath + "' -");
        for (const std::string& line : c.numbered)
            EXPECT_THAT(text, HasSubstr(line));
        EXPECT_THAT(text, Not(HasSubstr("0.")));
    }
}

TEST_F(PdfModuleTest, FootnotesKeepTheirTextsUnderTheNumbersOfTheirMarks) {
    PdfRenderOptions o = optionsFor(PdfPagePreset::a5);
    o.pageFooter = false;
    o.headingNumbering = false;
    // Defined out of order, one referenced twice, one never referenced.
    const std::string note = "Alpha[^b] beta[^two] gamma[^b] delta[^3].\n\n"
                             "[^two]: Second text\n\n[^unused]: Never shown\n\n"
                             "[^3]: Third text\n\n[^b]: First text\n";
    const auto doc = corelib::pdf::buildTypstDocument(note, {});
    const std::string notes = doc.source.substr(doc.source.rfind("#line(length: 30%"));
    EXPECT_THAT(notes, HasSubstr("#super[#\"1\"] #\"First text\""));
    EXPECT_THAT(notes, HasSubstr("#super[#\"2\"] #\"Second text\""));
    EXPECT_THAT(notes, HasSubstr("#super[#\"3\"] #\"Third text\""));

    const auto result = exporter.compileTypstToPdfV2(docs.string(), note, o);
    const std::string text = run("pdftotext '" + result.pdfPath + "' -");
    // The marks are superscript figures.
    EXPECT_THAT(text, HasSubstr("Alpha¹ beta² gamma¹ delta³."));
    for (const std::string shown : {"¹ First text", "² Second text", "³ Third text"}) {
        EXPECT_THAT(text, HasSubstr(shown));
        const std::string words = shown.substr(shown.find(' '));
        EXPECT_EQ(text.find(words), text.rfind(words)) << words << " twice in:\n" << text;
    }
    EXPECT_THAT(text, Not(HasSubstr("Never shown")));
}

// Every command, environment and delimiter the conversion takes is laid out by the real
// typesetter: a formula it converts must never fail the whole PDF.
TEST_F(PdfModuleTest, EveryFormulaTheConversionTakesIsTypeset) {
    const std::vector<std::string> samples = corelib::pdf::latexToTypstSamples();
    ASSERT_GT(samples.size(), 300u);
    std::string typ = "#set page(width: 200mm, height: auto, margin: 5mm)\n";
    for (const std::string& latex : samples) {
        const auto math = corelib::pdf::latexToTypstMath(latex);
        ASSERT_TRUE(math) << latex;
        // The source beside each line, so a refusal names the formula.
        typ += "// " + latex + "\n$ " + *math + " $\n\n";
    }
    writeFile(docs / "formulas.typ", typ);
    const std::string out = run("cd '" + docs.string() + "' && '" + std::string(TULM_TEST_TYPST) +
                                "' compile formulas.typ formulas.pdf 2>&1; echo exit=$?");
    EXPECT_THAT(out, HasSubstr("exit=0")) << out;
    EXPECT_TRUE(fs::exists(docs / "formulas.pdf"));
}

TEST(LatexToTypst, CommandsAreMatchedWhole) {
    const struct {
        const char* latex;
        const char* typst; // empty: printed as its source
    } cases[] = {
        {"\\left( a \\rightarrow b \\right)", "lr(paren.l a arrow.r b paren.r)"},
        {"\\left| a \\rightleftharpoons b \\right|", "lr(bar.v a harpoons.rtlb b bar.v)"},
        {"\\begin{Vmatrix} a \\\\ b \\end{Vmatrix}", "mat(delim: \"||\", a; b)"},
        {"\\not\\infty", ""},
        {"\\not\\in", "in.not"},
        {"\\begin{matrix} a \\endx \\end{matrix}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latex);
        const auto out = corelib::pdf::latexToTypstMath(c.latex);
        EXPECT_EQ(out.value_or(""), c.typst);
    }
}

TEST(TypstDocument, UnconvertibleFormulaIsPrintedAsSourceAndNamed) {
    corelib::pdf::TypstDocumentOptions o;
    const auto doc = corelib::pdf::buildTypstDocument("Value $\\weird{x}$ here, price $5.", o);
    ASSERT_EQ(doc.warnings.size(), 1u);
    EXPECT_THAT(doc.warnings[0], HasSubstr("\\weird{x}"));
    EXPECT_THAT(doc.source, HasSubstr("#raw(\"$\\\\weird{x}$\")"));
    EXPECT_THAT(doc.source, HasSubstr("price $5."));
}

// Tokens written compactly: k keyword, s string, c comment, n number, f function, p plain;
// lines end in "|".
std::string tokensOf(const std::string& lang, const std::string& code) {
    using corelib::pdf::CodeTokenKind;
    const auto lines = corelib::pdf::highlightCode(lang, code);
    if (!lines)
        return "none";
    std::string out;
    for (const auto& line : *lines) {
        for (const auto& token : line) {
            const char* kind = "p";
            switch (token.kind) {
            case CodeTokenKind::plain: break;
            case CodeTokenKind::keyword: kind = "k"; break;
            case CodeTokenKind::string: kind = "s"; break;
            case CodeTokenKind::comment: kind = "c"; break;
            case CodeTokenKind::number: kind = "n"; break;
            case CodeTokenKind::function: kind = "f"; break;
            }
            out += std::string(kind) + "[" + token.text + "]";
        }
        out += "|";
    }
    return out;
}

TEST(CodeHighlight, TokensOfTheCommonLanguages) {
    struct Case {
        const char* lang;
        const char* code;
        const char* tokens;
    } cases[] = {
        {"cpp", "int main() {\n  return 0x1F; // done\n}",
         "k[int]p[ ]f[main]p[() {]|p[  ]k[return]p[ ]n[0x1F]p[; ]c[// done]|p[}]|"},
        {"C++", "auto s = \"a\\\"b\"; /* one\ntwo */ x2",
         "k[auto]p[ s = ]s[\"a\\\"b\"]p[; ]c[/* one]|c[two */]p[ x2]|"},
        {"python", "def f():\n    \"\"\"doc\n    more\"\"\"  # note",
         "k[def]p[ ]f[f]p[():]|p[    ]s[\"\"\"doc]|s[    more\"\"\"]p[  ]c[# note]|"},
        {"bash", "echo $# 'a\\' # c", "k[echo]p[ $# ]s['a\\']p[ ]c[# c]|"},
        {"rust", "fn f<'a>(x: &'a str) -> char { 'x' }",
         "k[fn]p[ f<'a>(x: &'a str) -> char { ]s['x']p[ }]|"},
        {"SQL", "Select 'it''s' FROM t -- all", "k[Select]p[ ]s['it''s']p[ ]k[FROM]p[ t ]c[-- all]|"},
        {"js", "let t = `a\nb`;", "k[let]p[ t = ]s[`a]|s[b`]p[;]|"},
        {"cpp", "char c = '\\'';\n", "k[char]p[ c = ]s['\\'']p[;]||"},
        {"brainfuck", "+++", "none"},
        {"", "x", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + ": " + c.code);
        EXPECT_EQ(tokensOf(c.lang, c.code), c.tokens);
    }
}

TEST(TypstDocument, CodeNeverGoesThroughTheTypesettersHighlighter) {
    corelib::pdf::TypstDocumentOptions o;
    const auto doc = corelib::pdf::buildTypstDocument(
        "```cpp\nint x;\n```\n\n```haskell\nmain = pure ()\n```\n\n```\nplain\n```\n", o);
    EXPECT_THAT(doc.source, Not(HasSubstr("lang:")));
    EXPECT_THAT(doc.source, HasSubstr("#tulmcode(true, [#text(fill: tulmkeyword, raw(\"int\"))#raw(\" x;\")])"));
    EXPECT_THAT(doc.source, HasSubstr("#raw(\"main = pure ()\", block: true)"));
    EXPECT_THAT(doc.source, HasSubstr("#raw(\"plain\", block: true)"));
}

TEST(FontSubset, KeepsTheAskedFacesWithTheirFamilies) {
    const fs::path regular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!fs::exists(regular))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const fs::path dir = freshDir("subset");
    const auto written = corelib::pdf::writeFontSubsets(
        {regular, "/nonexistent/font.ttc"}, {"Noto Sans CJK TC", "Noto Sans Mono CJK TC"},
        "中文 text", dir);
    ASSERT_EQ(written.size(), 2u);
    for (const auto& file : written)
        EXPECT_LT(fs::file_size(file), fs::file_size(regular) / 10) << file;
    // The typesetter finds them under the names the document asks for.
    const std::string fonts = run("FONTCONFIG_FILE=/dev/null '" + std::string(TULM_TEST_TYPST) +
                                  "' fonts --font-path '" + dir.string() + "'");
    EXPECT_THAT(fonts, HasSubstr("Noto Sans CJK TC\n"));
    EXPECT_THAT(fonts, HasSubstr("Noto Sans Mono CJK TC\n"));
    EXPECT_THAT(fonts, Not(HasSubstr("Noto Sans CJK SC")));
    fs::remove_all(dir);
}

// A face is cut once: a text whose characters the kept cut covers gets the same bytes without a
// new cut, and a font file that changed under its name is cut anew.
TEST(FontSubset, AFaceIsCutOnceForEveryTextItCovers) {
    const fs::path regular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!fs::exists(regular))
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    const fs::path dir = freshDir("subset-cache");
    const fs::path font = dir / "font.ttc";
    fs::copy_file(regular, font);
    auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    corelib::pdf::FontSubsetCache cache(dir / "kept");
    struct Step {
        const char* what;
        std::string text;
        bool touchFont;
        size_t cuts; // after the step
    } steps[] = {
        {"first text", "中文 text", false, 1},
        {"the same text again", "中文 text", false, 1},
        {"fewer characters", "文 t", false, 1},
        {"a character not cut yet", "中文 新", false, 2},
        {"the first text after that", "中文 text", false, 2},
        {"the font file changed", "中文 text", true, 3},
    };
    int job = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.touchFont)
            fs::last_write_time(font, fs::last_write_time(font) + std::chrono::seconds(5));
        const fs::path out = dir / ("job-" + std::to_string(++job));
        const fs::path plain = dir / ("plain-" + std::to_string(job));
        fs::create_directories(out);
        fs::create_directories(plain);
        const auto written = cache.write({font}, {"Noto Sans CJK TC"}, step.text, out);
        EXPECT_EQ(cache.cuts(), step.cuts);
        ASSERT_EQ(written.size(), 1u);
        // A cut made for this very text is what an uncached cut would write.
        const auto uncached =
            corelib::pdf::writeFontSubsets({font}, {"Noto Sans CJK TC"}, step.text, plain);
        ASSERT_EQ(uncached.size(), 1u);
        if (step.what == std::string("first text") || step.touchFont)
            EXPECT_EQ(bytesOf(written[0]), bytesOf(uncached[0]));
        else
            EXPECT_GE(fs::file_size(written[0]), fs::file_size(uncached[0]));
    }
    EXPECT_GT(cache.keptBytes(), 0u);

    // What was kept serves another cache over the same folder (another process) too.
    corelib::pdf::FontSubsetCache again(dir / "kept");
    fs::create_directories(dir / "again");
    EXPECT_EQ(again.write({font}, {"Noto Sans CJK TC"}, "中文", dir / "again").size(), 1u);
    EXPECT_EQ(again.cuts(), 0u);

    // A cache too small for any cut keeps none and cuts every time.
    corelib::pdf::FontSubsetCache tiny(dir / "tiny", 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tiny.write({font}, {"Noto Sans CJK TC"}, "中文", dir / "job-1").size(), 1u);
    EXPECT_EQ(tiny.cuts(), 2u);
    EXPECT_EQ(tiny.keptBytes(), 0u);

    // Past its bound the least recently used cut goes: room for the cuts of "文" and "新" (cuts
    // differ in size with the glyphs' places in the font), three made.
    auto keptFor = [&](const char* text) {
        corelib::pdf::FontSubsetCache measure(dir / ("measure-" + std::string(text)));
        measure.write({font}, {"Noto Sans CJK TC"}, text, dir / "job-1");
        return measure.keptBytes();
    };
    const uint64_t room = keptFor("文") + keptFor("新") + 1024;
    corelib::pdf::FontSubsetCache small(dir / "small", room);
    for (const char* text : {"中", "文", "新", "文"})
        small.write({font}, {"Noto Sans CJK TC"}, text, dir / "job-1");
    EXPECT_EQ(small.cuts(), 3u);
    EXPECT_LE(small.keptBytes(), room);
    small.write({font}, {"Noto Sans CJK TC"}, "文", dir / "job-1");
    EXPECT_EQ(small.cuts(), 3u) << "the most recently used cut went";
    small.write({font}, {"Noto Sans CJK TC"}, "中", dir / "job-1");
    EXPECT_EQ(small.cuts(), 4u) << "the least recently used cut stayed";
    fs::remove_all(dir);
}

TEST(Subprocess, CapsOutputAndReportsExit) {
    corelib::SubprocessRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", "head -c 200000 /dev/zero; echo err >&2; exit 3"};
    request.environment = {"PATH=/usr/bin:/bin"};
    request.outputCap = 1000;
    const auto result = corelib::runSubprocess(request);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_EQ(result.errors, "err\n");

    request.arguments = {"-c", "echo $HOME-$SECRET"};
    ::setenv("SECRET", "leaked", 1);
    EXPECT_EQ(corelib::runSubprocess(request).output, "-\n");
    ::unsetenv("SECRET");
}

TEST(Subprocess, ResourceLimitsHoldInTheChild) {
    corelib::SubprocessRequest request;
    request.program = "/bin/sh";
    request.environment = {"PATH=/usr/bin:/bin"};
    request.addressSpaceLimit = 256 << 20;
    request.cpuTimeLimit = std::chrono::seconds(7);
    request.arguments = {"-c", "cat /proc/self/limits"};
    const std::string limits = corelib::runSubprocess(request).output;
    EXPECT_THAT(limits, ::testing::ContainsRegex("Max cpu time +7 +8 +seconds"));
    EXPECT_THAT(limits, ::testing::ContainsRegex("Max address space +268435456 +268435456 +bytes"));
    EXPECT_THAT(limits, ::testing::ContainsRegex("Max core file size +0 +0 +bytes"));

    // A busy loop ends at its processor time, long before the wall clock limit.
    request.cpuTimeLimit = std::chrono::seconds(1);
    request.timeLimit = std::chrono::seconds(30);
    request.arguments = {"-c", "while :; do :; done"};
    const auto result = corelib::runSubprocess(request);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.signal == SIGXCPU || result.signal == SIGKILL) << result.signal;
}

} // namespace
