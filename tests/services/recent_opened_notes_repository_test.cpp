#include "services/recent_opened_notes_repository.h"

#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using namespace testing_support;
using Entries = QList<RecentOpenedNote>;

class RecentOpenedNotesRepositoryTest : public ::testing::Test {
protected:
    QString folder = makeTempDir(QStringLiteral("recent"));
    qint64 now = 1'000;
    RecentOpenedNotesRepository repository{
        {[this] { return folder + QStringLiteral("/support"); },
         [this] { return folder + QStringLiteral("/documents"); }, [this] { return now; }}};

    QString currentFile() const {
        return folder + QStringLiteral("/support/cache/recent_opened_notes.json");
    }
    QString olderFile() const {
        return folder + QStringLiteral("/documents/cache/recent_opened_notes.json");
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList ids(const Entries& entries) {
        QStringList list;
        for (const auto& entry : entries)
            list.append(entry.noteId);
        return list;
    }
    Entries record(const QString& id, const QString& title = QStringLiteral("t")) {
        ++now;
        return runTask(repository.recordOpened(id, title));
    }
};

TEST_F(RecentOpenedNotesRepositoryTest, FirstRecordCreatesTheFileInItsLayout) {
    EXPECT_TRUE(runTask(repository.load()).isEmpty());
    EXPECT_FALSE(QFile::exists(currentFile()));
    record(QStringLiteral("a"), QStringLiteral("Alpha"));
    EXPECT_EQ(read(currentFile()).toStdString(), "[\n"
                                                 "  {\n"
                                                 "    \"noteId\": \"a\",\n"
                                                 "    \"titleSnapshot\": \"Alpha\",\n"
                                                 "    \"openedAtMs\": 1001,\n"
                                                 "    \"editorState\": null\n"
                                                 "  }\n"
                                                 "]");
    EXPECT_EQ(RecentOpenedNotesRepository::encode({}).toStdString(), "[]");
}

TEST_F(RecentOpenedNotesRepositoryTest, OlderLocationIsMovedOnceAndAClearedListStaysCleared) {
    write(olderFile(), R"([{"noteId":"old","titleSnapshot":"Old","openedAtMs":5}])");
    const Entries loaded = runTask(repository.load());
    ASSERT_EQ(ids(loaded), QStringList{"old"});
    EXPECT_TRUE(QFile::exists(currentFile()));
    EXPECT_FALSE(QFile::exists(olderFile()));
    record(QStringLiteral("new"));
    EXPECT_EQ(ids(runTask(repository.load())), (QStringList{"new", "old"}));
    // A copy left at the older place would bring the list back after clearing it.
    runTask(repository.clear());
    EXPECT_TRUE(runTask(repository.load()).isEmpty());
}

TEST_F(RecentOpenedNotesRepositoryTest, MigrationKeepsACurrentFileAndDropsTheOlderCopy) {
    write(currentFile(), R"([{"noteId":"current","titleSnapshot":"C","openedAtMs":9}])");
    write(olderFile(), R"([{"noteId":"old","titleSnapshot":"Old","openedAtMs":5}])");
    RecentOpenedNotesRepository::migrateOlderFile(folder + QStringLiteral("/documents"),
                                                  folder + QStringLiteral("/support"));
    EXPECT_EQ(read(currentFile()), R"([{"noteId":"current","titleSnapshot":"C","openedAtMs":9}])");
    EXPECT_FALSE(QFile::exists(olderFile()));
}

TEST_F(RecentOpenedNotesRepositoryTest, RecordingMovesTheNoteFirstAndKeepsItsViewState) {
    record(QStringLiteral("a"));
    record(QStringLiteral("b"));
    const EditorUiState view{7, 3.5, 120, true};
    runTask(repository.updateEditorState(QStringLiteral("a"), QStringLiteral(" A "), view));
    const Entries after = record(QStringLiteral("a"), QStringLiteral("A2"));
    ASSERT_EQ(ids(after), (QStringList{"a", "b"}));
    EXPECT_EQ(after[0].titleSnapshot, QStringLiteral("A2"));
    EXPECT_EQ(after[0].openedAtMs, now);
    EXPECT_EQ(after[0].editorState, view);

    // A blank id writes nothing.
    const QByteArray before = read(currentFile());
    EXPECT_EQ(ids(runTask(repository.recordOpened(QStringLiteral("  "), QString()))),
              (QStringList{"a", "b"}));
    EXPECT_EQ(read(currentFile()), before);
}

TEST_F(RecentOpenedNotesRepositoryTest, ViewStateUpdateKeepsPlaceAndTimeOrInsertsFirst) {
    record(QStringLiteral("a"));
    record(QStringLiteral("b"));
    const qint64 aTime = runTask(repository.load())[1].openedAtMs;
    now = 5'000;
    Entries after = runTask(repository.updateEditorState(
        QStringLiteral(" a "), QStringLiteral("  Title  "), EditorUiState{1, 0, 2, std::nullopt}));
    ASSERT_EQ(ids(after), (QStringList{"b", "a"}));
    EXPECT_EQ(after[1].openedAtMs, aTime);
    EXPECT_EQ(after[1].titleSnapshot, QStringLiteral("Title"));

    after = runTask(
        repository.updateEditorState(QStringLiteral("c"), QStringLiteral(" C "), std::nullopt));
    ASSERT_EQ(ids(after), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(after[0].openedAtMs, 5'000);
    EXPECT_EQ(after[0].titleSnapshot, QStringLiteral(" C "));
}

TEST_F(RecentOpenedNotesRepositoryTest, AtMostOneHundredAfterAnInsertion) {
    for (int i = 0; i < 101; ++i)
        record(QStringLiteral("n%1").arg(i));
    Entries entries = runTask(repository.load());
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries.front().noteId, QStringLiteral("n100"));
    EXPECT_EQ(entries.back().noteId, QStringLiteral("n1"));

    // A longer file loads whole; the next insertion cuts it.
    QByteArray big = "[";
    for (int i = 0; i < 150; ++i)
        big += QStringLiteral("%1{\"noteId\":\"m%2\",\"titleSnapshot\":\"\",\"openedAtMs\":%2}")
                   .arg(i ? "," : "")
                   .arg(i)
                   .toUtf8();
    write(currentFile(), big + "]");
    EXPECT_EQ(runTask(repository.load()).size(), 150);
    EXPECT_EQ(record(QStringLiteral("x")).size(), 100);
}

TEST_F(RecentOpenedNotesRepositoryTest, RemovingOnlyBlankIdsWritesNothing) {
    record(QStringLiteral("a"));
    record(QStringLiteral("b"));
    const QByteArray before = read(currentFile());
    EXPECT_EQ(runTask(repository.removeAll({QStringLiteral(" "), QString()})).size(), 2);
    EXPECT_EQ(read(currentFile()), before);
    EXPECT_EQ(ids(runTask(repository.removeAll({QStringLiteral(" a "), QString()}))),
              QStringList{"b"});
}

TEST_F(RecentOpenedNotesRepositoryTest, ARemovedNoteStaysOffUntilItIsRecordedAgain) {
    record(QStringLiteral("a"));
    record(QStringLiteral("b"));
    runTask(repository.removeAll({QStringLiteral(" a ")}));
    // The editor writes the view state of the note it leaves after the note was deleted.
    const EditorUiState view{3, 0.0, 7, std::nullopt};
    EXPECT_EQ(ids(runTask(repository.updateEditorState(QStringLiteral("a"), QStringLiteral("A"),
                                                       view))),
              QStringList{"b"});
    EXPECT_EQ(ids(runTask(repository.load())), QStringList{"b"});
    // Another store's notes are its own.
    const QString other = makeTempDir(QStringLiteral("recent-other"));
    RecentOpenedNotesRepository elsewhere{{[other] { return other; }, [other] { return other; },
                                           [this] { return now; }}};
    EXPECT_EQ(ids(runTask(elsewhere.updateEditorState(QStringLiteral("a"), QStringLiteral("A"),
                                                      view))),
              QStringList{"a"});
    // Opened again (restored): listed and updated as any other note.
    record(QStringLiteral("a"));
    const Entries after = runTask(
        repository.updateEditorState(QStringLiteral("a"), QStringLiteral("A"), view));
    ASSERT_EQ(ids(after), (QStringList{"a", "b"}));
    EXPECT_EQ(after[0].editorState, view);
}

TEST_F(RecentOpenedNotesRepositoryTest, ReaderSkipsBadEntriesAndSortsNewestFirst) {
    write(currentFile(), R"([
        {"noteId": "old", "titleSnapshot": "O", "openedAtMs": 10},
        "not an object",
        {"noteId": "no-title", "openedAtMs": 50},
        {"noteId": "frac", "titleSnapshot": "F", "openedAtMs": 30.9, "editorState": null},
        {"noteId": "bad-state", "titleSnapshot": "B", "openedAtMs": 40, "editorState": 3},
        {"noteId": "new", "titleSnapshot": "N", "openedAtMs": 20,
         "editorState": {"topLineIndex": 2}, "unknown": true}
    ])");
    const Entries entries = runTask(repository.load());
    ASSERT_EQ(ids(entries), (QStringList{"frac", "new", "old"}));
    EXPECT_EQ(entries[0].openedAtMs, 30);
    EXPECT_FALSE(entries[0].editorState.has_value());
    EXPECT_EQ(entries[1].editorState, (EditorUiState{2, 0, std::nullopt, std::nullopt}));
}

// A damaged file reads as an empty list, but it is moved aside instead of being replaced by the
// next write, so the list it held can still be recovered.
TEST_F(RecentOpenedNotesRepositoryTest, UnreadableFileIsKeptAsideNotOverwritten) {
    const QByteArray damaged = R"([{"noteId":"a","titleSnapshot":"A","openedAtMs":1},)";
    write(currentFile(), damaged);
    EXPECT_TRUE(runTask(repository.load()).isEmpty());
    EXPECT_EQ(ids(record(QStringLiteral("b"))), QStringList{"b"});

    const QStringList aside =
        QDir(QFileInfo(currentFile()).absolutePath())
            .entryList({QStringLiteral("recent_opened_notes.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(read(QFileInfo(currentFile()).absolutePath() + u'/' + aside.front()), damaged);
    EXPECT_EQ(ids(runTask(repository.load())), QStringList{"b"});

    // A top level that is not a list is kept aside as well.
    write(currentFile(), R"({"noteId":"x"})");
    EXPECT_TRUE(runTask(repository.load()).isEmpty());
    EXPECT_EQ(QDir(QFileInfo(currentFile()).absolutePath())
                  .entryList({QStringLiteral("recent_opened_notes.json.unreadable-*")})
                  .size(),
              2);
}

TEST_F(RecentOpenedNotesRepositoryTest, OperationsStartedTogetherAllReachTheFile) {
    bool first = false;
    bool second = false;
    bool third = false;
    auto run = [&](QCoro::Task<Entries> task, bool& done) -> QCoro::Task<void> {
        co_await task;
        done = true;
    };
    auto a = run(repository.recordOpened(QStringLiteral("a"), QStringLiteral("A")), first);
    auto b = run(repository.updateEditorState(QStringLiteral("b"), QStringLiteral("B"),
                                              EditorUiState{1, 0, 0, false}),
                 second);
    auto c = run(RecentOpenedNotesRepository(repository)
                     .recordOpened(QStringLiteral("c"), QStringLiteral("C")),
                 third);
    runTask(RecentOpenedNotesRepository::waitForPendingIo());
    ASSERT_TRUE(waitUntil([&] { return first && second && third; }));
    const Entries entries = runTask(repository.load());
    EXPECT_EQ(entries.size(), 3);
    QStringList stored = ids(entries);
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"a", "b", "c"}));
}

TEST_F(RecentOpenedNotesRepositoryTest, ClearDeletesTheFile) {
    record(QStringLiteral("a"));
    ASSERT_TRUE(QFile::exists(currentFile()));
    runTask(repository.clear());
    EXPECT_FALSE(QFile::exists(currentFile()));
    EXPECT_TRUE(runTask(repository.load()).isEmpty());
}

} // namespace
