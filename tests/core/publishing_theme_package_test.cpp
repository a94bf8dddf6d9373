// Theme zips are checked entry by entry before a byte is written; a refused zip leaves the
// theme that was installed before.
#include "publishing/theme_package.h"
#include "wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using corelib::CallError;
using namespace corelib::publishing;
using ::testing::HasSubstr;

namespace {

fs::path makeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "tulm-theme-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;
};

void makeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const ZipEntry& entry : entries) {
        // The buffer must live until zip_close: libzip keeps a pointer to it.
        char* copy = static_cast<char*>(malloc(entry.data.size() + 1));
        memcpy(copy, entry.data.data(), entry.data.size());
        zip_source_t* source = zip_source_buffer(za, copy, entry.data.size(), 1);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(za);
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
        if (entry.symlink)
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

std::vector<ZipEntry> themeFiles(const std::string& prefix = "") {
    return {{prefix + "theme.json", R"({"owner":"me","name":"t","version":"1.0.0"})"},
            {prefix + "layout.mustache", "<html><body class=\"mine\">{{{content}}}</body></html>"},
            {prefix + "index.mustache", "{{#notes}}<a href=\"{{url}}\">{{title}}</a>{{/notes}}"},
            {prefix + "note.mustache", "{{#note}}{{{body}}}{{/note}}"},
            {prefix + "tag.mustache", "{{#tag}}{{name}}{{/tag}}"},
            {prefix + "assets/site.css", "body{}"}};
}

std::vector<ZipEntry> with(std::vector<ZipEntry> entries, ZipEntry extra) {
    entries.push_back(std::move(extra));
    return entries;
}

// `entries` with the entry `name` holding `data` instead.
std::vector<ZipEntry> replacing(std::vector<ZipEntry> entries, const std::string& name,
                                std::string data) {
    for (ZipEntry& entry : entries)
        if (entry.name == name)
            entry.data = std::move(data);
    return entries;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ThemePackageTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Installs a good theme first, so each refusal can show that it stays.
    void installPrevious() {
        makeZip(dir / "good.zip", themeFiles());
        installThemeZip(dir / "good.zip", dir / "theme");
        ASSERT_TRUE(fs::exists(dir / "theme" / "layout.mustache"));
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind(".theme", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir;
};

TEST_F(ThemePackageTest, HostileZipsAreRefusedAndThePreviousThemeStays) {
    installPrevious();
    ThemeZipLimits small;
    small.maxEntryBytes = 4096;
    small.maxTotalBytes = 8192;
    std::string zeros(8 * 1024 * 1024, '\0');
    std::vector<ZipEntry> many = themeFiles();
    for (int i = 0; i < 2000; ++i)
        many.push_back({"assets/f" + std::to_string(i), "x"});
    std::vector<ZipEntry> brokenMeta = themeFiles();
    brokenMeta[0].data = "[1, 2";
    std::vector<ZipEntry> missing = themeFiles();
    missing.erase(missing.begin() + 3); // note.mustache
    std::string nineDeep;
    for (int i = 0; i < 9; ++i)
        nineDeep = "{{#notes}}" + nineDeep + "{{/notes}}";
    // Folders of 200 bytes, 5,000 bytes in all: each name fits, the path does not.
    std::string deepPath = "assets";
    for (int i = 0; i < 25; ++i)
        deepPath += "/" + std::string(200, char('a' + i));
    deepPath += "/deep.css";
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (char& c : noise)
        c = char(random());

    const struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string message;
        ThemeZipLimits limits = {};
    } cases[] = {
        {"zip slip", with(themeFiles(), {"../evil.txt", "x"}), "\"..\""},
        {"zip slip in the middle", with(themeFiles(), {"assets/../../evil.txt", "x"}), "\"..\""},
        {"absolute name", with(themeFiles(), {"/tmp/evil.txt", "x"}), "absolute"},
        {"backslash", with(themeFiles(), {"assets\\..\\evil.txt", "x"}), "backslash"},
        {"drive letter", with(themeFiles(), {"C:/evil.txt", "x"}), "drive letter"},
        {"symbolic link", with(themeFiles(), {"assets/link", "/etc/passwd", true}),
         "symbolic link"},
        {"bomb by ratio", with(themeFiles(), {"assets/zeros.bin", zeros}), "compressed more than"},
        {"too many entries", many, "entries"},
        {"missing template", missing, "note.mustache"},
        {"an entry too large", with(themeFiles(), {"assets/noise.bin", noise + noise}),
         "unpacks to more than", small},
        {"too large in all",
         with(with(with(themeFiles(), {"assets/a.bin", noise}), {"assets/b.bin", noise}),
              {"assets/c.bin", noise}),
         "unpacks to more than", small},
        {"broken theme.json", brokenMeta, "theme.json"},
        {"a folder name longer than the file system allows",
         with(themeFiles(), {"assets/" + std::string(300, 'd') + "/site.css", "x"}),
         "entry \"assets/" + std::string(300, 'd') +
             "/site.css\" has a name longer than the file system allows"},
        {"a file name longer than the file system allows",
         with(themeFiles(), {"assets/" + std::string(256, 'f') + ".css", "x"}),
         "has a name longer than the file system allows"},
        {"a path longer than the file system allows", with(themeFiles(), {deepPath, "x"}),
         "has a name longer than the file system allows"},
        {"sections nested too deep", replacing(themeFiles(), "index.mustache", nineDeep),
         "\"index.mustache\" nests sections more than 8 levels deep"},
        {"a layout that includes itself",
         replacing(themeFiles(), "layout.mustache", "{{#a}}{{> layout}}{{/a}}"),
         "\"layout.mustache\" nests partials"},
        {"a template that cannot be parsed", replacing(themeFiles(), "note.mustache", "{{#note}}"),
         "\"note.mustache\" cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = dir / "hostile.zip";
        makeZip(zip, c.entries);
        try {
            installThemeZip(zip, dir / "theme", c.limits);
            ADD_FAILURE() << "installed";
        } catch (const CallError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
        EXPECT_EQ(readFile(dir / "theme" / "layout.mustache"),
                  "<html><body class=\"mine\">{{{content}}}</body></html>");
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "evil.txt"));
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ThemePackageTest, AThemeInOneTopFolderIsInstalledWithoutIt) {
    makeZip(dir / "t.zip", themeFiles("paper-main/"));
    installThemeZip(dir / "t.zip", dir / "theme");
    EXPECT_TRUE(fs::is_regular_file(dir / "theme" / "index.mustache"));
    EXPECT_TRUE(fs::is_regular_file(dir / "theme" / "assets" / "site.css"));
    EXPECT_FALSE(fs::exists(dir / "theme" / "paper-main"));
}

TEST_F(ThemePackageTest, NotAZipIsRefused) {
    std::ofstream(dir / "fake.zip") << "not a zip";
    EXPECT_THROW(installThemeZip(dir / "fake.zip", dir / "theme"), CallError);
    EXPECT_FALSE(fs::exists(dir / "theme"));
}

TEST_F(ThemePackageTest, CatalogueReferencesNameOnlyBundledThemes) {
    EXPECT_EQ(bundledThemeFor("sitrox/paper").name, "paper");
    EXPECT_EQ(bundledThemeFor("paper").name, "paper");
    EXPECT_EQ(bundledThemeFor(" sitrox/ink@v1.0.0 ").name, "ink");
    try {
        bundledThemeFor("someone/paper");
        ADD_FAILURE() << "found";
    } catch (const CallError& error) {
        EXPECT_THAT(error.what(), HasSubstr("sitrox/paper, sitrox/ink"));
    }
    // Every bundled theme has what a theme needs.
    for (const BundledTheme& theme : bundledThemes()) {
        SCOPED_TRACE(theme.name);
        installBundledTheme(theme, dir / theme.name);
        for (const char* file : kRequiredThemeFiles)
            EXPECT_TRUE(fs::is_regular_file(dir / theme.name / file)) << file;
    }
}

} // namespace
