// What the application and the core create is the user's alone; what the user saves elsewhere
// through a dialog gets the user's usual mode. Driven through the real core, as start-up sets it.
#include "platform/private_file_mode.h"

#include "bridge/exchange.h"
#include "bridge/notes.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/logger.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "utils/save_file_dialog.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <zip.h>

namespace {

using testing_support::makeTempDir;
using testing_support::runTask;

int modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return int(st.st_mode & 0777);
}

void writeFile(const QString& path, const QByteArray& bytes, int mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

// A notes archive with one note that links one image, as an export writes it.
void writeArchive(const QString& path, const QByteArray& image) {
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    const QByteArray note = "---\nid: \"n-private\"\ntitle: \"Diary\"\n---\n![](quodo://assets/" +
                            digest.left(12).toLatin1() + ".png)\n";
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    const std::pair<QString, QByteArray> entries[] = {
        {QStringLiteral("Diary-n-privat.md"), note},
        {QStringLiteral("assets/") + digest + QStringLiteral(".png"), image}};
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class PrivateFileModeTest : public ::testing::Test {
protected:
    // A user whose own mask is the common 022; the mask is put back after the test, as other
    // tests of this program share the process.
    void SetUp() override {
        m_previous = ::umask(022);
        PrivateFileMode::applyToProcess();
    }
    void TearDown() override {
        Logger::instance().setLogDirectory(QString());
        ::umask(m_previous);
    }

private:
    mode_t m_previous = 0;
};

TEST_F(PrivateFileModeTest, ASaveAnImportAnExportAndALogAreReadableByTheUserAlone) {
    const QString documents = testing_support::startRealCore();
    CoreLibApi& core = testing_support::realCore();
    // A folder the user made readable keeps its mode; what goes into it does not follow it.
    const QString logs = QDir(documents).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_EQ(::chmod(QFile::encodeName(logs).constData(), 0755), 0);

    runTask(bridge::noteCreate(core, QStringLiteral("Diary"), QStringLiteral("# Diary\n\nprivate"),
                               std::nullopt, {}, QStringLiteral("{}"), QStringLiteral("test")));
    const QString archive = makeTempDir(QStringLiteral("incoming")) + QStringLiteral("/notes.zip");
    const QByteArray image = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x');
    writeArchive(archive, image);
    ImportNotesOptions options;
    options.idConflict = ImportNoteIdConflict::newCopy;
    EXPECT_EQ(runTask(bridge::importNotes(core, documents, archive, options)).added, 1u);
    const QString exported = runTask(bridge::exportNotes(core, documents, ExportNotesOptions{}));
    EXPECT_TRUE(exported.startsWith(documents));
    Logger::instance().setLogDirectory(logs);
    appLog().info(QStringLiteral("a line about the diary"));

    int files = 0;
    bool sawUpload = false, sawStore = false, sawLog = false;
    QDirIterator it(documents,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(documents).relativeFilePath(path);
        if (path == logs) {
            EXPECT_EQ(modeOf(path), 0755);
            continue;
        }
        EXPECT_EQ(modeOf(path) & 077, 0) << relative.toStdString() << " is readable by others";
        if (it.fileInfo().isFile()) {
            ++files;
            sawUpload = sawUpload || relative.startsWith(QStringLiteral("uploads/"));
            sawStore = sawStore || relative == QStringLiteral("data/core.sqlite3");
            sawLog = sawLog || relative.startsWith(QStringLiteral("logs/"));
        }
    }
    EXPECT_TRUE(sawUpload && sawStore && sawLog) << files << " files seen";
    EXPECT_EQ(modeOf(documents), 0700);
}

TEST_F(PrivateFileModeTest, AFileSavedThroughADialogGetsTheUsualModeAndAReplacedOneKeepsItsOwn) {
    const QString downloads = makeTempDir(QStringLiteral("Downloads"));
    const QString replaced = downloads + QStringLiteral("/kept.pdf");
    writeFile(replaced, "old", 0640);
    const struct {
        const char* name;
        QString chosen;
        int mode;
    } cases[] = {
        {"a new file", downloads + QStringLiteral("/note.pdf"), 0644},
        {"a file that was there", replaced, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFileDialogs dialogs;
        dialogs.choose = [&](const QString&, const QString&) { return c.chosen; };
        const auto saved =
            saveFileWithDialog(dialogs, nullptr, QStringLiteral("Save"), QStringLiteral("note.pdf"),
                               QStringLiteral("pdf"), QByteArray("%PDF-1.7"));
        ASSERT_EQ(saved, std::optional<QString>(c.chosen));
        EXPECT_EQ(modeOf(c.chosen), c.mode);
    }
}

TEST_F(PrivateFileModeTest, ACopyIntoTheApplicationsFoldersIsPrivateWhateverTheSourcesMode) {
    const QString folder = makeTempDir(QStringLiteral("copies"));
    const QString source = folder + QStringLiteral("/picture.png");
    writeFile(source, QByteArray(3 << 20, 'p'), 0644);
    const QString target = folder + QStringLiteral("/staged.png");
    QString error;
    ASSERT_TRUE(PrivateFileMode::copyPrivately(source, target, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(target), 0600);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(3 << 20, 'p'));
    // As QFile::copy: an existing target is not replaced.
    EXPECT_FALSE(PrivateFileMode::copyPrivately(source, target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PrivateFileMode::copyPrivately(folder + QStringLiteral("/missing"),
                                                folder + QStringLiteral("/none")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/none")));
}

} // namespace
