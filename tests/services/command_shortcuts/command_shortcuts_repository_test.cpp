#include "services/command_shortcuts/command_shortcuts_repository.h"

#include "services/command_shortcuts/chord.h"

#include "platform/app_error.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace testing_support;

class UserCommandShortcutsRepositoryTest : public ::testing::Test {
protected:
    QString documents = makeTempDir(QStringLiteral("shortcuts"));
    UserCommandShortcutsRepository repository{{[this] { return documents; }}};

    QString file() const { return documents + QStringLiteral("/user/user_command_shortcuts.json"); }
    void write(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(file()).absolutePath());
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    QByteArray read() const {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

TEST_F(UserCommandShortcutsRepositoryTest, TheFileLivesInTheUserFolderOfTheDocuments) {
    EXPECT_EQ(QDir::cleanPath(repository.resolveFile()), QDir::cleanPath(file()));
    EXPECT_FALSE(repository.resolveFile().contains(u'\\'));
}

TEST_F(UserCommandShortcutsRepositoryTest, SetOverrideCreatesTheFolderAndKeepsMemberPlaces) {
    runTask(repository.setOverride(QStringLiteral("editor.cmd.bold"), QStringLiteral("ctrl+b")));
    runTask(repository.setOverride(QStringLiteral("app.cmd.open_settings"), QStringLiteral("")));
    runTask(repository.setOverride(QStringLiteral("editor.cmd.bold"), QStringLiteral("alt+b")));
    EXPECT_EQ(read(), QByteArray("{\n"
                                 "  \"editor.cmd.bold\": \"alt+b\",\n"
                                 "  \"app.cmd.open_settings\": \"\"\n"
                                 "}\n"));
    const OrderedChordMap loaded = runTask(repository.loadOverrides());
    EXPECT_EQ(loaded.value(QStringLiteral("editor.cmd.bold")), QStringLiteral("alt+b"));
    EXPECT_EQ(loaded.value(QStringLiteral("app.cmd.open_settings")), QString());
}

TEST_F(UserCommandShortcutsRepositoryTest, RemovingAnAbsentIdLeavesTheFileUntouched) {
    const QByteArray handWritten = "{ \"editor.cmd.bold\" : \"ctrl+b\" }";
    write(handWritten);
    runTask(repository.removeOverride(QStringLiteral("editor.cmd.italic")));
    EXPECT_EQ(read(), handWritten);
    runTask(repository.removeOverride(QStringLiteral("editor.cmd.bold")));
    EXPECT_EQ(read(), QByteArray("{}\n"));
}

TEST_F(UserCommandShortcutsRepositoryTest, MissingAndBlankFilesAreEmptyWithoutAProblem) {
    auto loaded = runTask(repository.load());
    EXPECT_TRUE(loaded.overrides.isEmpty());
    EXPECT_TRUE(loaded.problem.isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
    write("  \n");
    loaded = runTask(repository.load());
    EXPECT_TRUE(loaded.overrides.isEmpty());
    EXPECT_TRUE(loaded.problem.isEmpty());
}

TEST_F(UserCommandShortcutsRepositoryTest, AMalformedFileIsReportedAndNeverWrittenOver) {
    for (const QByteArray& bad : {QByteArray("{\"editor.cmd.bold\": \"ctrl+b\",, }"),
                                  QByteArray("[\"ctrl+b\"]")}) {
        SCOPED_TRACE(bad.toStdString());
        write(bad);
        const auto loaded = runTask(repository.load());
        EXPECT_TRUE(loaded.overrides.isEmpty());
        EXPECT_TRUE(loaded.problem.contains(QStringLiteral("user_command_shortcuts.json")))
            << loaded.problem.toStdString();
        EXPECT_THROW(runTask(repository.setOverride(QStringLiteral("editor.cmd.italic"),
                                                    QStringLiteral("ctrl+i"))),
                     GenericError);
        EXPECT_THROW(runTask(repository.removeOverride(QStringLiteral("editor.cmd.bold"))),
                     GenericError);
        EXPECT_EQ(read(), bad);
    }
}

TEST_F(UserCommandShortcutsRepositoryTest, TwoQuickChangesAreBothKept) {
    // Both start before either has read the file.
    auto first = repository.setOverride(QStringLiteral("a.one"), QStringLiteral("alt+1"));
    auto second = repository.setOverride(QStringLiteral("a.two"), QStringLiteral("alt+2"));
    auto third = repository.removeOverride(QStringLiteral("a.one"));
    auto fourth = repository.setOverride(QStringLiteral("a.three"), QStringLiteral("alt+3"));
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    runTask(std::move(fourth));
    EXPECT_EQ(read(), QByteArray("{\n  \"a.two\": \"alt+2\",\n  \"a.three\": \"alt+3\"\n}\n"));
}

TEST(UserCommandShortcutsRepository, AWriteFailureIsPassedOn) {
    // A folder nobody can create, not even an administrator.
    UserCommandShortcutsRepository repository{{[] { return QStringLiteral("/proc/self/none"); }}};
    EXPECT_THROW(runTask(repository.setOverride(QStringLiteral("b"), QStringLiteral("alt+b"))),
                 GenericError);
    EXPECT_THROW(runTask(repository.saveOverrides({{QStringLiteral("b"), QStringLiteral("alt+b")}})),
                 GenericError);
}

TEST(DefaultCommandShortcutsLoader, TheShippedDefaultsAreAConflictFreeTable) {
    const OrderedChordMap defaults = runTask(DefaultCommandShortcutsLoader().load());
    ASSERT_GE(defaults.size(), 10);
    QSet<QString> seen;
    for (const auto& entry : defaults.entries()) {
        SCOPED_TRACE(entry.first.toStdString());
        EXPECT_TRUE(entry.first.startsWith(QLatin1String("app.cmd.")) ||
                    entry.first.startsWith(QLatin1String("editor.cmd.")));
        const auto activator = ChordParser::tryParse(entry.second);
        ASSERT_TRUE(activator) << entry.second.toStdString();
        const QString label = ChordDisplay::formatActivator(*activator);
        EXPECT_FALSE(seen.contains(label)) << "chord used twice: " << label.toStdString();
        seen.insert(label);
    }
    EXPECT_EQ(defaults.value(QStringLiteral("editor.cmd.toggle_command_palette")),
              QStringLiteral("ctrl+shift+p"));
}

TEST(DefaultCommandShortcutsLoader, AMissingOrMalformedFileGivesNoDefaults) {
    const QString folder = makeTempDir(QStringLiteral("defaults"));
    const QString path = folder + QStringLiteral("/bad.json");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{oops");
    out.close();
    EXPECT_TRUE(runTask(DefaultCommandShortcutsLoader(path).load()).isEmpty());
    EXPECT_TRUE(
        runTask(DefaultCommandShortcutsLoader(folder + QStringLiteral("/none.json")).load())
            .isEmpty());
}

} // namespace
