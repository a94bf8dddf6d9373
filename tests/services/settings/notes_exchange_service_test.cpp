#include "services/settings/notes_exchange_service.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <memory>

namespace {

// Takes half of what each write hands it, as a file on a disk that is filling up does.
class HalfWritingFile final : public QSaveFile {
public:
    using QSaveFile::QSaveFile;

protected:
    qint64 writeData(const char* data, qint64 length) override {
        return QSaveFile::writeData(data, length / 2);
    }
};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(NotesExchangeService, SaveAsTreatsAShortWriteAsAFullDiskAndLeavesNoFile) {
    QByteArray archive(3 << 20, 'z'); // more than one chunk
    struct Case {
        const char* name;
        bool halfWrites;
        QByteArray before; // at the destination; empty for none
        QString failure;
        QByteArray after; // empty: no file
    } cases[] = {
        {"a whole copy", false, {}, {}, archive},
        {"half of each write", true, {}, QStringLiteral("Not enough space"), {}},
        {"half of each write over an older file", true, "older archive",
         QStringLiteral("Not enough space"), "older archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir folder(testing_support::makeTempDir());
        const QString destination = folder.filePath(QStringLiteral("saved.zip"));
        if (!c.before.isEmpty()) {
            QFile older(destination);
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write(c.before);
        }
        QBuffer in(&archive);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        std::unique_ptr<QSaveFile> out = c.halfWrites
                                             ? std::make_unique<HalfWritingFile>(destination)
                                             : std::make_unique<QSaveFile>(destination);
        EXPECT_EQ(NotesExchangeService::saveStream(in, *out), c.failure);
        out.reset();
        EXPECT_EQ(contentOf(destination), c.after);
        // Nothing else is left beside it, a temporary file included.
        const QStringList expected =
            c.after.isEmpty() ? QStringList() : QStringList{QStringLiteral("saved.zip")};
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), expected);
    }
}
