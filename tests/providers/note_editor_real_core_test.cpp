#include "providers/note_editor_notifier.h"

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "models/json_tree_serializer.h"
#include "providers/note_editor_actions.h"
#include "providers/note_list_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

class NoteEditorRealCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }

    NoteEditorNotifier& editor() { return harness->editor(); }
    const NoteEditorState& state() { return harness->state(); }
    bool saved() {
        return state().saveStatus == SaveStatus::saved && !state().isLoading &&
               state().noteDetail.has_value();
    }

    std::unique_ptr<OpenNoteHarness> harness;
};

TEST_F(NoteEditorRealCoreTest, NewNoteIsCreatedAutosavedAndReopensWithItsText) {
    runTask(editor().startBlankNoteSession());
    editor().updateContent(QStringLiteral("# Shopping\n\nmilk"));
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    const QString id = *state().noteDetailId;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(harness->container->read(openedNoteIdProvider).state(), id);
    const QString firstVersion = state().noteDetail->historyId;

    editor().updateContent(state().content + QStringLiteral("\neggs"));
    ASSERT_TRUE(
        waitUntil([&] { return saved() && state().noteDetail->historyId != firstVersion; }));
    EXPECT_FALSE(state().noteDetail->historyId.isEmpty());

    harness = std::make_unique<OpenNoteHarness>(realCore()); // the next launch
    ASSERT_TRUE(runTask(editor().loadNote(id)));
    EXPECT_EQ(state().content.toStdString(), "# Shopping\n\nmilk\neggs");
    EXPECT_FALSE(state().title.isEmpty());
    const auto& recent = harness->container->read(recentOpenedNotesProvider).state();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(recent.front().noteId, id);
}

TEST_F(NoteEditorRealCoreTest, PropertiesTheEditorCannotReadSurviveEveryEdit) {
    // A character typed into such a note used to save its properties as "{}".
    QString deepObjects = QStringLiteral("1");
    for (int k = 0; k < 300; ++k)
        deepObjects = QStringLiteral("{\"k\":") + deepObjects + QLatin1Char('}');
    QString manyKeys = QStringLiteral("{");
    for (qsizetype k = 0; k <= kMaxPropertyValues; ++k)
        manyKeys += (k ? QStringLiteral(",\"k") : QStringLiteral("\"k")) + QString::number(k) +
                    QStringLiteral("\":0");
    manyKeys += QLatin1Char('}');
    // Read on a worker thread, as every map of its size.
    QString largeMap = QStringLiteral("{");
    for (int k = 0; k < 10000; ++k)
        largeMap += (k ? QStringLiteral(",\"k") : QStringLiteral("\"k")) + QString::number(k) +
                    QStringLiteral("\":0");
    largeMap += QLatin1Char('}');
    struct Case {
        const char* name;
        QString meta;
        bool readable;
    } cases[] = {
        {"objects 300 deep", deepObjects, false},
        {"arrays 300 deep",
         QStringLiteral("{\"a\":") + QString(299, QLatin1Char('[')) + QStringLiteral("1") +
             QString(299, QLatin1Char(']')) + QLatin1Char('}'),
         false},
        {"more keys than the editor holds", manyKeys, false},
        {"not JSON", QStringLiteral("{\"a\":"), false},
        {"not an object", QStringLiteral("[1,2]"), false},
        {"an ordinary map", QStringLiteral("{\"a\":1}"), true},
        {"a large map", largeMap, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteCreateOut created =
            runTask(realCore().noteCreate(QStringLiteral("Kept"), QStringLiteral("# Kept\n\nbody"),
                                          std::nullopt, {}, c.meta, QStringLiteral("test")));
        ASSERT_TRUE(runTask(editor().loadNote(created.id)));
        EXPECT_EQ(state().metaUnshown.has_value(), !c.readable);
        if (c.readable)
            EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(state().meta), c.meta);
        if (!c.readable) {
            EXPECT_TRUE(state().meta.isEmpty());
            // Nothing the form could send replaces what it cannot show.
            editor().updateMeta(JsonTreeSerializer::parseMetaMap(QStringLiteral("{\"b\":2}")));
            EXPECT_TRUE(state().meta.isEmpty());
        }
        editor().updateContent(state().content + QStringLiteral("x"));
        runTask(editor().saveNow());
        ASSERT_TRUE(saved());
        const NoteDetail stored = runTask(
            realCore().noteDetailWithDevice(created.id, std::nullopt, QStringLiteral("test")));
        EXPECT_EQ(stored.content, QStringLiteral("# Kept\n\nbodyx"));
        EXPECT_EQ(stored.metaJson, c.meta);
    }
}

TEST_F(NoteEditorRealCoreTest, MissingNoteReportsNotFound) {
    EXPECT_FALSE(runTask(editor().loadNote(QStringLiteral("no-such-note"))));
    ASSERT_TRUE(state().error.has_value());
    EXPECT_TRUE(state().error->toLower().contains(QStringLiteral("note not found")))
        << state().error->toStdString();
}

TEST_F(NoteEditorRealCoreTest, DeletedNoteLeavesTheRecentNotesAndRestoreBringsItBack) {
    runTask(editor().startBlankNoteSession());
    editor().updateContent(QStringLiteral("to the trash"));
    runTask(editor().saveNow());
    const QString id = *state().noteDetailId;
    ASSERT_TRUE(runTask(editor().loadNote(id)));
    auto& actions = harness->container->read(noteEditorActionsProvider);
    auto& recent = harness->container->read(recentOpenedNotesProvider);
    ASSERT_EQ(recent.state().size(), 1);

    runTask(actions.deleteAndUnlink(id, false));
    EXPECT_TRUE(recent.state().isEmpty());
    runTask(actions.restoreAndUnlink(id));
    ASSERT_EQ(recent.state().size(), 1);
    EXPECT_EQ(recent.state().front().noteId, id);
}

} // namespace

namespace {

TEST_F(NoteEditorRealCoreTest, OpenOfANoteLeftWhileItsOpenRanLoadsItAgain) {
    runTask(editor().startBlankNoteSession());
    editor().updateContent(QStringLiteral("kept"));
    runTask(editor().saveNow());
    const QString id = *state().noteDetailId;
    auto firstOpen = editor().loadNote(id); // still recording the recent note
    runTask(editor().startBlankNoteSession());
    ASSERT_FALSE(state().noteDetailId.has_value());

    EXPECT_TRUE(runTask(editor().loadNote(id)));
    EXPECT_EQ(state().noteDetailId, id);
    EXPECT_EQ(state().content, QStringLiteral("kept"));
    runTask(std::move(firstOpen));
}

} // namespace
