/*
 * Checks how the font manifest is read back and when it is rewritten, using a real file in a fresh
 * temporary directory. One test writes broken or incomplete text straight to the manifest path and
 * expects an empty installed map. The other goes through update, whose callback takes the current
 * manifest and returns the next one, then looks at the file's inode and at the order of the keys.
 */
#include "services/fonts/font_manifest_service.h"

#include "services/fonts/font_paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <sys/stat.h>

namespace {

void writeAll(const QString& path, const QByteArray& bytes) {
    // Opening a QFile for writing does not create directories, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

InstalledFontEntry entry(const QString& regular) {
    InstalledFontEntry e;
    e.displayName = regular;
    e.files.regular = regular;
    e.installedAt = QDateTime::fromString("2026-01-01T00:00:00.000Z", Qt::ISODateWithMs);
    return e;
}

TEST(FontManifestService, UnreadableFilesReadAsEmpty) {
    const QString documents = testing_support::makeTempDir();
    FontManifestService service;
    // The last text is valid JSON, but its entry has only a display name, so the entry has to be
    // dropped.
    const QByteArray texts[] = {" \n\t", "[]", "{", R"({"installed":{"x":{"display_name":"x"}}})"};
    for (const QByteArray& text : texts) {
        writeAll(FontPaths::manifestFile(documents), text);
        EXPECT_TRUE(service.read(documents).installed.isEmpty()) << text.constData();
    }
}

TEST(FontManifestService, UpdateWritesOnlyAChangeAndKeepsOrder) {
    const QString documents = testing_support::makeTempDir();
    FontManifestService service;
    const QString path = FontPaths::manifestFile(documents);
    // "b" goes in before "a", so a map that sorted its keys would fail the order check below.
    service.update(documents, [](FontManifest m) {
        m = FontManifestService::upsertInstalled(std::move(m), "b", entry("b.ttf"));
        return FontManifestService::upsertInstalled(std::move(m), "a", entry("a.ttf"));
    });
    ASSERT_TRUE(QFile::exists(path));
    // An unchanged manifest is not written again (a write replaces the file: a new inode).
    const auto inode = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    };
    const auto before = inode();
    service.update(documents, [](FontManifest m) { return m; });
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(service.read(documents).installed.keys(), (QStringList{"b", "a"}));

    service.update(documents, [](FontManifest m) {
        return FontManifestService::upsertInstalled(std::move(m), "b", entry("b2.ttf"));
    });
    const FontManifest read = service.read(documents);
    // Replacing "b" keeps it in first place instead of moving it behind "a".
    EXPECT_EQ(read.installed.keys(), (QStringList{"b", "a"}));
    EXPECT_EQ(read.installed.find("b")->files.regular, "b2.ttf");
}

} // namespace
