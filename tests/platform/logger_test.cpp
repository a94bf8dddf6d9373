#include "platform/logger.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

using testing_support::makeTempDir;

struct Line {
    LogLevel level;
    QString text;
};

class LoggerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::instance().setObserver([this](LogLevel level, const QString& text) {
            lines.push_back({level, text});
        });
    }
    void TearDown() override {
        Logger::instance().setObserver({});
        Logger::instance().setLogDirectory(QString());
    }

    int warningsStartingWith(const QString& prefix) const {
        int n = 0;
        for (const Line& line : lines)
            n += line.level == LogLevel::Warning && line.text.startsWith(prefix) ? 1 : 0;
        return n;
    }

    std::vector<Line> lines;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(LoggerFileTest, LogsFolderThatIsNoFolderIsReportedOnceAndKeptAsItWas) {
    const QString root = makeTempDir(QStringLiteral("logs"));
    struct Case {
        const char* name;
        QString folder;
        QString expectedWarning;
    };
    writeFile(root + "/logs-file", "not a folder");
    writeFile(root + "/parent-file", "a file where a folder should be");
    const Case cases[] = {
        {"the logs path is a file", root + "/logs-file",
         QStringLiteral("the log folder is not a folder, cannot write the log file: ") + root +
             "/logs-file"},
        {"a parent of the logs path is a file", root + "/parent-file/logs",
         QStringLiteral("cannot write the log file, file logging paused: ") + root +
             "/parent-file/logs/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        Logger::instance().setLogDirectory(c.folder);
        for (int k = 0; k < 3; ++k)
            Logger::instance().info(QStringLiteral("line %1").arg(k));
        EXPECT_EQ(warningsStartingWith(c.expectedWarning), 1);
        EXPECT_EQ(warningsStartingWith(QString()), 1);
    }
    QFile kept(root + "/logs-file");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not a folder");
}

TEST_F(LoggerFileTest, UsableLogsFolderGetsEveryLineOfInfoAndAbove) {
    const QString folder = makeTempDir(QStringLiteral("logs")) + "/logs";
    // Lines from before the folder was known reach the first file too.
    Logger::instance().setLogDirectory(QString());
    Logger::instance().warning(QStringLiteral("before the folder"));
    Logger::instance().setLogDirectory(folder);
    Logger::instance().info(QStringLiteral("hello"));
    Logger::instance().debug(QStringLiteral("not in the file"));

    EXPECT_EQ(warningsStartingWith(QString()), 1);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(folder + "/" + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("[WARNING] before the folder"));
    EXPECT_LT(text.indexOf("before the folder"), text.indexOf("hello"));
    EXPECT_TRUE(text.contains("[INFO] hello"));
    EXPECT_FALSE(text.contains("not in the file"));
}

} // namespace
