/*
 * Tests how the documents folder is seeded with the shipped assets, when a version change resets
 * them, and how old log files are pruned. The bootstrap tests run against a temporary asset root
 * filled with fake files, then compare the files on disk and the captured log lines. A marker file
 * named after version and build decides whether a start does nothing or removes the seeded files
 * and copies them again. A second group reads the real bundled assets and checks that they are
 * present and usable. The log tests pass a fixed time to the direct cleanup, while the scheduled
 * cleanup runs on the real clock and reports through handlers.
 */
#include "services/bootstrap_files.h"

#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/recent_opened_notes_repository.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>
#include <QThread>

#include <optional>
#include <vector>

using namespace testing_support;
using bootstrap_files_detail::_checkAndResetBootstrapFilesIfNeeded;

namespace {

struct ShippedFile {
    const char* assetPath;
    const char* destination; // relative to the documents folder
};

// Written out here rather than taken from bootstrapCopyTargets(), so a wrong group shows.
const ShippedFile kShippedFiles[] = {
    {"assets/fonts/PTSerif-Regular.ttf", "cache/fonts/PTSerif-Regular.ttf"},
    {"assets/fonts/PTSerif-Bold.ttf", "cache/fonts/PTSerif-Bold.ttf"},
    {"assets/fonts/PTSerif-Italic.ttf", "cache/fonts/PTSerif-Italic.ttf"},
    {"assets/fonts/PTSerif-BoldItalic.ttf", "cache/fonts/PTSerif-BoldItalic.ttf"},
    {"assets/fonts/SourceCodePro-Regular.otf", "cache/fonts/SourceCodePro-Regular.otf"},
    {"assets/fonts/SourceCodePro-Bold.otf", "cache/fonts/SourceCodePro-Bold.otf"},
    {"assets/fonts/SourceCodePro-It.otf", "cache/fonts/SourceCodePro-It.otf"},
    {"assets/fonts/SourceCodePro-BoldIt.otf", "cache/fonts/SourceCodePro-BoldIt.otf"},
    {"assets/fonts/NotoEmoji-VariableFont_wght.ttf",
     "cache/fonts/NotoEmoji-VariableFont_wght.ttf"},
    {"assets/system_commands.yaml", "cache/system_commands.yaml"},
    {"assets/markdown-theme/quodo-light.yaml", "cache/markdown-theme/quodo-light.yaml"},
    {"assets/markdown-theme/quodo-dark.yaml", "cache/markdown-theme/quodo-dark.yaml"},
    {"assets/markdown-theme/atom-one-light.yaml", "cache/markdown-theme/atom-one-light.yaml"},
    {"assets/markdown-theme/atom-one-dark.yaml", "cache/markdown-theme/atom-one-dark.yaml"},
};

// The content names its own asset, so a file copied to the wrong destination is noticed.
QByteArray fakeContent(const QString& assetPath)
{
    return "asset " + assetPath.toUtf8();
}

// Creates the parent folders as needed and replaces existing content. A failed ASSERT leaves only
// this helper, and the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A missing or unreadable file reads as empty. Comparing with content that is not empty therefore
// also checks that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks at regular files directly in the folder and sorts them by name, so the result can be
// compared with a literal list.
QStringList markersIn(const QString& folder)
{
    return QDir(folder).entryList({"*.version"}, QDir::Files, QDir::Name);
}

struct LogLine {
    LogLevel level;
    QString text;
};

// Each test gets its own documents folder and a complete fake asset root. Log output is collected
// in lines, which tests clear before the run they want to examine.
class BootstrapFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = makeTempDir("docs");
        assetRoot = makeTempDir("assets");
        for (const ShippedFile& file : kShippedFiles)
            writeFile(assetRoot + "/" + file.assetPath, fakeContent(file.assetPath));
        // The logger is a single shared instance and the observer captures this fixture, so
        // TearDown has to remove it before the fixture is destroyed.
        Logger::instance().setObserver(
            [this](LogLevel level, const QString& line) { lines.push_back({level, line}); });
    }
    void TearDown() override { Logger::instance().setObserver({}); }

    // The defaults lead to the marker name 2.3.4-56.version, which many expectations spell out.
    BootstrapSource source(const QString& version = "2.3.4", const QString& build = "56") const
    {
        return {version, build, assetRoot};
    }
    void bootstrap(const QString& version = "2.3.4", const QString& build = "56")
    {
        bootstrapDocumentsFiles(docs, Logger::instance(), source(version, build));
    }

    // Needs the level and the complete text to match, so rewording a log message in the bootstrap
    // code breaks these tests.
    bool logged(LogLevel level, const QString& text) const
    {
        for (const LogLine& line : lines)
            if (line.level == level && line.text == text)
                return true;
        return false;
    }
    int countStartingWith(const QString& prefix) const
    {
        int n = 0;
        for (const LogLine& line : lines)
            n += line.text.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void expectAllShippedFilesCopied() const
    {
        for (const ShippedFile& file : kShippedFiles) {
            SCOPED_TRACE(file.destination);
            EXPECT_EQ(readFile(docs + "/" + file.destination), fakeContent(file.assetPath));
        }
    }

    QString docs;
    QString assetRoot;
    std::vector<LogLine> lines;
};

TEST_F(BootstrapFilesTest, FirstStartCopiesEveryShippedFileAndWritesTheMarker)
{
    bootstrap();

    expectAllShippedFilesCopied();
    EXPECT_EQ(readFile(docs + "/2.3.4-56.version"), QByteArray("version=2.3.4\nbuildNumber=56\n"));
    // Hidden entries are not listed here. The visible top level may hold nothing but the marker
    // and the cache folder.
    EXPECT_EQ(QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"2.3.4-56.version", "cache"}));

    // An empty documents folder counts as a mismatch with no marker found, so a first start takes
    // the same path as an upgrade.
    EXPECT_TRUE(logged(LogLevel::Info,
                       "asset version mismatch, resetting. Expected: 2.3.4-56.version, found: []"));
    EXPECT_TRUE(logged(LogLevel::Debug, "creating the asset folder: " + docs + "/cache/fonts"));
    EXPECT_TRUE(logged(LogLevel::Debug, "copied the asset file: assets/system_commands.yaml -> " +
                                            docs + "/cache/system_commands.yaml"));
    EXPECT_EQ(countStartingWith("copied the asset file: "), 14);
    EXPECT_TRUE(logged(LogLevel::Info, "wrote the version file: " + docs + "/2.3.4-56.version"));
    // On a first start there is nothing to remove, and the log must not claim otherwise.
    EXPECT_EQ(countStartingWith("removed "), 0);
}

TEST_F(BootstrapFilesTest, SecondStartWithTheSameVersionTouchesNothing)
{
    bootstrap();
    // One seeded file is deleted and another changed, which shows that a matching marker skips the
    // copying altogether rather than repairing single files.
    QFile::remove(docs + "/cache/fonts/PTSerif-Bold.ttf");
    writeFile(docs + "/cache/markdown-theme/quodo-light.yaml", "edited by hand");
    // Drops the messages of the first run, which would otherwise be counted below.
    lines.clear();

    bootstrap();

    EXPECT_TRUE(logged(LogLevel::Debug, "asset version matches, reset skipped: 2.3.4-56.version"));
    EXPECT_EQ(countStartingWith("copied the asset file: "), 0);
    EXPECT_FALSE(QFileInfo::exists(docs + "/cache/fonts/PTSerif-Bold.ttf"));
    EXPECT_EQ(readFile(docs + "/cache/markdown-theme/quodo-light.yaml"), "edited by hand");
    EXPECT_EQ(markersIn(docs), QStringList({"2.3.4-56.version"}));
}

TEST_F(BootstrapFilesTest, UpgradeReplacesOnlySeededFilesAndTheOldMarker)
{
    // Must come first, as it creates both the old marker and the list of seeded files that is
    // extended below.
    bootstrap("1.0.0", "1");
    // A file the older version seeded and this one no longer ships.
    writeFile(docs + "/cache/fonts/Retired.ttf", "old shipped font");
    // The list holds one path per line, relative to the documents folder. Being listed is what
    // makes Retired.ttf removable although no current copy target mentions it.
    writeFile(docs + "/cache/.seeded-files",
              readFile(docs + "/cache/.seeded-files") + "cache/fonts/Retired.ttf\n");
    writeFile(docs + "/cache/markdown-theme/quodo-light.yaml", "seeded, then edited");
    writeFile(docs + "/cache/other/index.bin", "kept by another subsystem");
    // This file sits beside the seeded fonts but is not in the list, so the reset has to leave it
    // alone.
    writeFile(docs + "/cache/fonts/extra.ttf", "downloaded font");
    writeFile(docs + "/notes/keep.md", "a note");
    lines.clear();

    bootstrap("1.1.0", "2");

    EXPECT_FALSE(QFileInfo::exists(docs + "/cache/fonts/Retired.ttf"));
    EXPECT_EQ(readFile(docs + "/cache/other/index.bin"), "kept by another subsystem");
    EXPECT_EQ(readFile(docs + "/cache/fonts/extra.ttf"), "downloaded font");
    EXPECT_EQ(readFile(docs + "/notes/keep.md"), "a note");
    expectAllShippedFilesCopied();
    EXPECT_EQ(markersIn(docs), QStringList({"1.1.0-2.version"}));
    EXPECT_EQ(readFile(docs + "/1.1.0-2.version"), QByteArray("version=1.1.0\nbuildNumber=2\n"));

    EXPECT_TRUE(logged(
        LogLevel::Info,
        "asset version mismatch, resetting. Expected: 1.1.0-2.version, found: [1.0.0-1.version]"));
    // The 14 files seeded by version 1.0.0 plus Retired.ttf.
    EXPECT_TRUE(logged(LogLevel::Info, "removed 15 seeded files: " + docs + "/cache"));
    EXPECT_TRUE(
        logged(LogLevel::Info, "removed the old version file: " + docs + "/1.0.0-1.version"));
}

TEST_F(BootstrapFilesTest, ResetRemovesNothingOutsideTheCacheFolderWhateverTheListSays)
{
    const QString outside = makeTempDir("outside");
    // Has the name of a shipped font, so copying through the linked folder would overwrite it and
    // be noticed.
    writeFile(outside + "/PTSerif-Regular.ttf", "not ours");
    writeFile(outside + "/victim.txt", "not ours");
    writeFile(docs + "/notes/keep.md", "a note");
    writeFile(docs + "/cache/keep.txt", "cached");
    QDir().mkpath(docs + "/cache");
    // A linked fonts folder is not followed.
    ASSERT_TRUE(QFile::link(outside, docs + "/cache/fonts"));
    // Leads out of the documents folder with parent steps, in contrast to the absolute path to the
    // same file in the list.
    const QString relativeOutside = QDir(docs).relativeFilePath(outside + "/victim.txt");
    // Six lines: a way out of the folder and back in, an absolute path, a parent step behind the
    // cache prefix, a path inside the documents but outside cache, a path through the linked fonts
    // folder, and a relative path to the outside.
    writeFile(docs + "/cache/.seeded-files",
              ("../" + QFileInfo(docs).fileName() + "/notes/keep.md\n" + outside +
               "/victim.txt\ncache/../notes/keep.md\nnotes/keep.md\ncache/fonts/victim.txt\n" +
               relativeOutside + "\n")
                  .toUtf8());

    // There is no marker yet, so this run does a reset and works through the list above.
    bootstrap();

    EXPECT_EQ(readFile(outside + "/PTSerif-Regular.ttf"), "not ours");
    EXPECT_EQ(readFile(outside + "/victim.txt"), "not ours");
    EXPECT_EQ(readFile(docs + "/notes/keep.md"), "a note");
    EXPECT_EQ(readFile(docs + "/cache/keep.txt"), "cached");
    // Five of the six lines are reported. The remaining plain path below cache is
    // cache/fonts/victim.txt, whose target survives because the link is not followed.
    EXPECT_EQ(countStartingWith("invalid path in the seeded files list, ignored: "), 5);
    // Seeding made a real fonts folder instead of writing through the link.
    EXPECT_FALSE(QFileInfo(docs + "/cache/fonts").isSymLink());
    expectAllShippedFilesCopied();
}

TEST_F(BootstrapFilesTest, VersionCheckCountsOnlyOneExactMarkerDirectlyInTheFolder)
{
    // rootMarkers lie directly in the documents folder and subfolderMarkers in its sub folder.
    // After a reset no root marker is expected, not even the current one, because the tested
    // function removes markers but does not write the new one.
    struct Case {
        const char* name;
        QStringList rootMarkers;
        QStringList subfolderMarkers;
        bool expectReset;
        QStringList expectedRootMarkersAfter;
    };
    const Case cases[] = {
        {"only the current marker", {"2.3.4-56.version"}, {}, false, {"2.3.4-56.version"}},
        {"another build", {"2.3.4-55.version"}, {}, true, {}},
        {"two markers, one of them current",
         {"2.3.4-56.version", "2.3.3-50.version"},
         {},
         true,
         {}},
        {"current marker only in a subfolder", {}, {"2.3.4-56.version"}, true, {}},
        {"a subfolder marker is no duplicate",
         {"2.3.4-56.version"},
         {"2.3.4-56.version"},
         false,
         {"2.3.4-56.version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in a new folder, so markers of the previous case cannot influence it.
        docs = makeTempDir("docs");
        for (const QString& name : c.rootMarkers)
            writeFile(docs + "/" + name, "marker");
        for (const QString& name : c.subfolderMarkers)
            writeFile(docs + "/sub/" + name, "marker");
        writeFile(docs + "/cache/keep.txt", "cached");
        // Stands for a seeded file without any list of seeded files beside it. The reset must
        // still recognise it as shipped.
        writeFile(docs + "/cache/system_commands.yaml", "seeded");

        // Calls the check without the copying that normally follows; otherwise the removed files
        // and markers would be back before they could be examined.
        const auto result =
            _checkAndResetBootstrapFilesIfNeeded("56", docs, Logger::instance(), "2.3.4");

        EXPECT_EQ(result.shouldResetBootstrapFiles, c.expectReset);
        EXPECT_EQ(result.expectedVersionFileName, "2.3.4-56.version");
        EXPECT_EQ(result.expectedVersionFilePath, docs + "/2.3.4-56.version");
        EXPECT_EQ(result.expectedVersionFile.absoluteFilePath(), docs + "/2.3.4-56.version");
        EXPECT_EQ(markersIn(docs), c.expectedRootMarkersAfter);
        // Markers in subfolders neither count nor get removed.
        EXPECT_EQ(markersIn(docs + "/sub"), c.subfolderMarkers);
        EXPECT_TRUE(QFileInfo::exists(docs + "/cache/keep.txt"));
        // The seeded file goes exactly when a reset is due, while the unrelated keep.txt stays in
        // each case.
        EXPECT_EQ(QFileInfo::exists(docs + "/cache/system_commands.yaml"), !c.expectReset);
    }
}

TEST_F(BootstrapFilesTest, MarkerNameTakenByAFolderIsReported)
{
    // A folder takes the marker's name, so the marker cannot be written as a file.
    QDir().mkpath(docs + "/2.3.4-56.version");

    bootstrap();

    EXPECT_EQ(countStartingWith("the version file is not a regular file, unusable: " + docs +
                                "/2.3.4-56.version"),
              1);
}

TEST_F(BootstrapFilesTest, VersionChangeMovesTheRecentNotesListBeforeTheReset)
{
    const QString support = makeTempDir("support");
    // Seeds an older version first, so the next call sees a version change with seeded files in
    // place.
    bootstrap("1.0.0", "1");
    const QByteArray list = R"([{"noteId":"n1","titleSnapshot":"One","openedAtMs":5}])";
    writeFile(docs + "/cache/recent_opened_notes.json", list);
    QStringList order;

    // The callback gets its chance while the old files still exist. It moves the notes list and
    // then records whether a seeded file is still there, which proves the order.
    bootstrapDocumentsFiles(docs, Logger::instance(), source("1.1.0", "2"), [&] {
        order << "beforeReset";
        RecentOpenedNotesRepository::migrateOlderFile(docs, support);
        if (QFileInfo::exists(docs + "/cache/system_commands.yaml"))
            order << "seeded files still there";
    });

    EXPECT_EQ(order, QStringList({"beforeReset", "seeded files still there"}));
    // The list was moved, not copied: the support folder has the same bytes and the old place is
    // empty.
    EXPECT_EQ(readFile(support + "/cache/recent_opened_notes.json"), list);
    EXPECT_FALSE(QFileInfo::exists(docs + "/cache/recent_opened_notes.json"));

    // Without a version change nothing runs.
    order.clear();
    bootstrapDocumentsFiles(docs, Logger::instance(), source("1.1.0", "2"),
                            [&] { order << "beforeReset"; });
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(BootstrapFilesTest, ShippedBootstrapMovesTheRecentNotesListToTheSupportFolder)
{
    // The support folder is the process's own; an earlier test may have left a list there.
    QFile::remove(getAppSupportDirectory() + "/cache/recent_opened_notes.json");
    const QByteArray list = R"([{"noteId":"n2","titleSnapshot":"Two","openedAtMs":7}])";
    writeFile(docs + "/cache/recent_opened_notes.json", list);
    // A marker of another version makes the call below see a version change, which is what
    // triggers the move.
    writeFile(docs + "/0.0.1-1.version", "version=0.0.1\nbuildNumber=1\n");

    // This form is given neither a source nor a callback, so it tests the move as the bootstrap
    // does it on its own.
    bootstrapDocumentsFiles(docs, Logger::instance());

    EXPECT_EQ(readFile(getAppSupportDirectory() + "/cache/recent_opened_notes.json"), list);
    EXPECT_FALSE(QFileInfo::exists(docs + "/cache/recent_opened_notes.json"));
}

TEST_F(BootstrapFilesTest, AnUnreadableAssetIsLoggedAndTheOthersAreStillCopied)
{
    // With the source gone, copying this one asset fails while the other 13 are unaffected.
    QFile::remove(assetRoot + "/assets/markdown-theme/quodo-dark.yaml");

    bootstrap();

    for (const ShippedFile& file : kShippedFiles) {
        SCOPED_TRACE(file.destination);
        const bool missing = QString(file.assetPath).endsWith("quodo-dark.yaml");
        EXPECT_EQ(QFileInfo::exists(docs + "/" + file.destination), !missing);
    }
    // The failure is logged as two lines, first the asset and then the reason. They are expected
    // next to each other, so the second is found by its position.
    const auto failure = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.text == "copying the asset file failed: assets/markdown-theme/quodo-dark.yaml";
    });
    ASSERT_NE(failure, lines.end());
    EXPECT_EQ(failure->level, LogLevel::Error);
    // Guards the access to the following line in case the failure was the last thing logged.
    ASSERT_NE(failure + 1, lines.end());
    EXPECT_EQ((failure + 1)->level, LogLevel::Error);
    EXPECT_TRUE((failure + 1)->text.startsWith("error: ")) << (failure + 1)->text.toStdString();
    // The marker is written despite the failed copy, so a further start with this version finds a
    // match and does not try the asset again.
    EXPECT_TRUE(QFileInfo::exists(docs + "/2.3.4-56.version"));
}

TEST_F(BootstrapFilesTest, CopyHonoursSkipExistingAndTheDocumentsFolderItself)
{
    writeFile(docs + "/system_commands.yaml", "mine");
    writeFile(docs + "/themes/quodo-light.yaml", "old");
    // Each target names its assets, a folder relative to the documents folder, and whether an
    // existing file is kept. An empty folder means the documents folder itself, and the asset
    // arrives under its bare file name.
    const std::vector<CopyTarget> targets = {
        {{"assets/system_commands.yaml"}, "", true},
        {{"assets/markdown-theme/quodo-light.yaml"}, "themes", false},
    };

    copyPredefinedAssetsToDocumentsDirectory(targets, docs, Logger::instance(), assetRoot);

    EXPECT_EQ(readFile(docs + "/system_commands.yaml"), "mine");
    EXPECT_TRUE(logged(LogLevel::Debug, "asset file exists, skipped: system_commands.yaml"));
    // Without the skip flag the old content is replaced.
    EXPECT_EQ(readFile(docs + "/themes/quodo-light.yaml"),
              fakeContent("assets/markdown-theme/quodo-light.yaml"));
}

TEST_F(BootstrapFilesTest, AFolderThatCannotBeCreatedEndsTheWholeCopy)
{
    // A regular file named blocked makes it impossible to create blocked/themes below it.
    writeFile(docs + "/blocked", "a file where a folder should be");
    const std::vector<CopyTarget> targets = {
        {{"assets/system_commands.yaml"}, "first", false},
        {{"assets/markdown-theme/quodo-light.yaml"}, "blocked/themes", false},
        {{"assets/markdown-theme/quodo-dark.yaml"}, "after", false},
    };

    copyPredefinedAssetsToDocumentsDirectory(targets, docs, Logger::instance(), assetRoot);

    // Targets are handled in order: the first was finished before the failure, and the third was
    // never begun.
    EXPECT_TRUE(QFileInfo::exists(docs + "/first/system_commands.yaml"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/after"));
    EXPECT_EQ(countStartingWith("copying the predefined asset files failed: "), 1);
}

// The real bundle: every shipped asset is in the resources under the name the seeding uses.
TEST(ShippedAssetsTest, BundleHoldsEveryAssetOfTheSeedingGroups)
{
    // Counts the assets over all groups, so one that is dropped from the groups fails the test
    // even though each remaining one is found.
    int count = 0;
    for (const CopyTarget& group : bootstrapCopyTargets()) {
        for (const QString& assetPath : group.assetPaths) {
            SCOPED_TRACE(assetPath.toStdString());
            const QFileInfo info(QDir(shippedAssetRoot()).filePath(assetPath));
            EXPECT_TRUE(info.isFile());
            // An empty file in the bundle would pass the check above but be useless once copied.
            EXPECT_GT(info.size(), 0);
            ++count;
        }
    }
    EXPECT_EQ(count, 14);
}

TEST(ShippedAssetsTest, FontsCarryTheFamiliesTheirNamesPromise)
{
    const struct {
        const char* file;
        const char* family;
    } fonts[] = {
        {"PTSerif-Regular.ttf", "PT Serif"},
        {"PTSerif-BoldItalic.ttf", "PT Serif"},
        {"SourceCodePro-Regular.otf", "Source Code Pro"},
        {"SourceCodePro-BoldIt.otf", "Source Code Pro"},
        {"NotoEmoji-VariableFont_wght.ttf", "Noto Emoji"},
    };
    for (const auto& font : fonts) {
        SCOPED_TRACE(font.file);
        // The root is joined without a separator, so it has to end with one.
        QFile file(shippedAssetRoot() + "assets/fonts/" + font.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Loading from bytes returns -1 when Qt cannot parse the font. The ASSERT then stops
        // before the family lookup uses that id.
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        ASSERT_NE(id, -1);
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(font.family))
            << QFontDatabase::applicationFontFamilies(id).join(", ").toStdString();
        // Unregisters the font again, so it is not left behind in the application's font database.
        QFontDatabase::removeApplicationFont(id);
    }
}

TEST(ShippedAssetsTest, SystemCommandsFileHoldsACommandList)
{
    QFile file(shippedAssetRoot() + "assets/system_commands.yaml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Malformed YAML makes Load throw, which fails the test as well.
    const YAML::Node root = YAML::Load(file.readAll().toStdString());
    ASSERT_TRUE(root.IsMap());
    EXPECT_TRUE(root["commands"].IsSequence());
}

// Qt sets file times only on an open file. ReadWrite keeps the content, so this can follow
// writeFile.
void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

class StaleLogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = makeTempDir("docs");
        // Only the path is set here. The folder appears with the first file written into it, which
        // lets one test run without any logs folder.
        logs = docs + "/logs";
    }
    QString docs;
    QString logs;
    // A fixed time makes the 30-day limit exact and independent of when the tests run.
    const QDateTime now{QDate(2024, 5, 10), QTime(12, 0, 0, 250)};
};

TEST_F(StaleLogsTest, DeletesOnlyPlainFilesOlderThanThirtyDays)
{
    const struct {
        const char* name;
        QDateTime modified;
        // 2,592,000,000 ms is 30 * 24 * 60 * 60 * 1000, exactly thirty days. A file of just that
        // age is kept, so only strictly older ones go. Milliseconds avoid the hour that a clock
        // change could add to calendar days.
        bool expectKept;
    } files[] = {
        {"old.log", now.addDays(-31), false},
        {"recent.log", now.addDays(-29), true},
        {"at-cutoff.log", now.addMSecs(-2'592'000'000LL), true},
        {"sub/inner.log", now.addDays(-40), true},
    };
    for (const auto& file : files) {
        writeFile(logs + "/" + file.name, "log");
        // The time is set after the content, because writing would make the file recent again.
        setModified(logs + "/" + file.name, file.modified);
    }
    // A link to an old file elsewhere: neither the link nor its target is pruned.
    const QString outside = makeTempDir("outside") + "/precious.log";
    writeFile(outside, "keep");
    // The target is far past the limit, so following the link would make it a candidate for
    // deletion.
    setModified(outside, now.addDays(-90));
    ASSERT_TRUE(QFile::link(outside, logs + "/link.log"));

    // The 1 is old.log. The file in sub is older still but stays, since subfolders are not
    // searched.
    EXPECT_EQ(cleanupStaleAppLogs(docs, now), (AppLogsCleanupResult{1, 0}));

    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(QFileInfo::exists(logs + "/" + file.name), file.expectKept);
    }
    // Checked on the link itself, as QFileInfo::exists would look at the target.
    EXPECT_TRUE(QFileInfo(logs + "/link.log").isSymLink());
    EXPECT_EQ(readFile(outside), "keep");
}

TEST_F(StaleLogsTest, MissingLogsFolderGivesNothingToDo)
{
    EXPECT_EQ(cleanupStaleAppLogs(docs, now), (AppLogsCleanupResult{0, 0}));
    // The cleanup must not create the folder it finds missing.
    EXPECT_FALSE(QFileInfo::exists(logs));
}

TEST_F(StaleLogsTest, ScheduledCleanupReportsBackOnTheInterfaceThread)
{
    writeFile(logs + "/old.log", "log");
    // The scheduled cleanup takes no time argument, so the age has to be relative to the real
    // clock.
    setModified(logs + "/old.log", QDateTime::currentDateTime().addDays(-31));

    // The handlers write to these locals by reference, so the test has to wait for one of them
    // before it ends.
    std::optional<AppLogsCleanupResult> result;
    bool failed = false;
    QThread* handlerThread = nullptr;
    scheduleStaleAppLogsCleanup(
        docs,
        [&](const AppLogsCleanupResult& r) {
            result = r;
            handlerThread = QThread::currentThread();
        },
        [&](const std::exception&, const StackTrace&) { failed = true; });

    // Waiting for either outcome lets a failure end the wait at once instead of running into the
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return result.has_value() || failed; }));
    EXPECT_FALSE(failed);
    EXPECT_EQ(*result, (AppLogsCleanupResult{1, 0}));
    // The handler must arrive on the thread of the application object, whatever thread did the
    // deleting.
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
}

TEST_F(StaleLogsTest, ScheduledCleanupHandsAListingFailureToTheErrorHandler)
{
    writeFile(logs + "/old.log", "log");
    // Without read permission the folder cannot be listed, which is the failure this test needs.
    QFile::setPermissions(logs, QFileDevice::WriteOwner);
    // Some users, root for example, can read the folder regardless, so the failure cannot be
    // provoked. Permissions are restored before skipping so that the folder can be cleaned up.
    if (QDir(logs).isReadable()) {
        QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        GTEST_SKIP() << "this user can read any folder";
    }

    bool done = false;
    std::optional<QString> error;
    QThread* handlerThread = nullptr;
    scheduleStaleAppLogsCleanup(
        docs, [&](const AppLogsCleanupResult&) { done = true; },
        [&](const std::exception& e, const StackTrace& stack) {
            error = QString::fromUtf8(e.what());
            EXPECT_FALSE(stack.isEmpty());
            handlerThread = QThread::currentThread();
        });

    // EXPECT rather than ASSERT, so that the permissions are restored below even after a timeout.
    EXPECT_TRUE(waitUntil([&] { return done || error.has_value(); }));
    QFile::setPermissions(logs,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(done);
    // The checks below dereference error, so the test must stop here if none arrived.
    ASSERT_TRUE(error.has_value());
    // The message has to name the folder that could not be listed.
    EXPECT_TRUE(error->contains(logs)) << error->toStdString();
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
}

} // namespace
