// Following a growing log by reading only what was added.
#include "services/publish/publish_log_level_filter_repository.h"
#include "services/publish/publish_log_tail.h"
#include "support/test_support.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

using testing_support::makeTempDir;
using Kind = PublishLogTail::Result::Kind;

namespace {

void write(const QString& path, const QByteArray& bytes, bool append) {
    QFile file(path);
    ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(PublishLogTail, ReadsOnlyWhatWasAddedAndStartsAnewWhenTheFileShrank) {
    const QString path = makeTempDir() + "/preview.log";
    EXPECT_EQ(PublishLogTail::read(path, {}, true).kind, Kind::missing);
    write(path, "a INFO one\nb INFO tw", false);
    auto first = PublishLogTail::read(path, {}, true);
    ASSERT_EQ(first.kind, Kind::replaced);
    EXPECT_EQ(first.lines, (QStringList{"a INFO one", "b INFO tw"}));

    EXPECT_EQ(PublishLogTail::read(path, first.position, false).kind, Kind::unchanged);

    // The half-written last line comes back whole, followed by the new ones.
    write(path, "o\nc WARN three\r\nd ERROR four\n", true);
    auto next = PublishLogTail::read(path, first.position, false);
    ASSERT_EQ(next.kind, Kind::appended);
    EXPECT_EQ(next.lines, (QStringList{"b INFO two", "c WARN three", "d ERROR four"}));

    write(path, "e INFO five\n", true);
    auto more = PublishLogTail::read(path, next.position, false);
    EXPECT_EQ(more.lines, (QStringList{"d ERROR four", "e INFO five"}));

    // Rotated: shorter than where the last line began.
    write(path, "x INFO new\n", false);
    auto rotated = PublishLogTail::read(path, more.position, false);
    EXPECT_EQ(rotated.kind, Kind::replaced);
    EXPECT_EQ(rotated.lines, QStringList{"x INFO new"});
}

TEST(PublishLogTail, ALogRewrittenToTheSameSizeOrLongerIsReadAnew) {
    const QString path = makeTempDir() + "/preview.log";
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"the same size", "x INFO uno\ny INFO dos\n"},
        {"longer", "x INFO uno\ny INFO dos\nz INFO tres\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(path, "a INFO one\nb INFO two\n", false);
        const PublishLogTail::Position read = PublishLogTail::read(path, {}, true).position;
        write(path, c.text, false);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(read.modified.addSecs(5), QFileDevice::FileModificationTime);
        file.close();
        const auto again = PublishLogTail::read(path, read, false);
        EXPECT_EQ(again.kind, Kind::replaced);
        ASSERT_FALSE(again.lines.isEmpty());
        EXPECT_EQ(again.lines.first(), QStringLiteral("x INFO uno"));
    }
}

TEST(PublishLogTail, KeepsTheLastLinesOfALongLogAndShowsBrokenBytes) {
    const QString path = makeTempDir() + "/big.log";
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += "t INFO line " + QByteArray::number(i) + "\n";
    text += "t INFO bad \xff byte\n";
    write(path, text, false);
    const auto result = PublishLogTail::read(path, {}, true, 100);
    ASSERT_EQ(result.lines.size(), 100);
    EXPECT_EQ(result.lines.first(), "t INFO line 901");
    EXPECT_EQ(result.lines.last(), QStringLiteral("t INFO bad \uFFFD byte"));
}

TEST(PublishLogPreferences, EnabledLevelsAndWrapAreStoredAndFallBackToAll) {
    QSettings().clear();
    PublishLogLevelFilterRepository repository;
    EXPECT_EQ(repository.loadEnabledLevels(), PublishLogLevels::all());
    QSettings().setValue(QStringLiteral("publish_log_level_filter"), QStringList{"nope", ""});
    EXPECT_EQ(repository.loadEnabledLevels(), PublishLogLevels::all());
    repository.saveEnabledLevels({PublishLogLevel::error, PublishLogLevel::info});
    EXPECT_EQ(QSettings().value(QStringLiteral("publish_log_level_filter")).toStringList(),
              (QStringList{"INFO", "ERROR"}));
    PublishLogLevelFilterRepository next;
    EXPECT_EQ(next.readCachedEnabledLevels(), PublishLogLevels::all()) << "nothing cached yet";
    EXPECT_EQ(next.loadEnabledLevels(), (PublishLogLevelSet{PublishLogLevel::info, PublishLogLevel::error}));
    repository.saveEnabledLevels({});
    EXPECT_EQ(repository.readCachedEnabledLevels(), PublishLogLevels::all());
    EXPECT_FALSE(repository.loadWordWrap());
    repository.saveWordWrap(true);
    EXPECT_TRUE(PublishLogLevelFilterRepository().loadWordWrap());
}

} // namespace
