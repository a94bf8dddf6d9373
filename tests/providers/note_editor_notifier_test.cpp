/*
 * Drives an editor session against an in-memory core and checks that typed text reaches the note
 * it belongs to, in order and without loss. A test loads a note or starts a blank one, edits it,
 * and saves through the autosave timer or saveNow; then it compares the session's state with what
 * the core stored and was sent. To make calls overlap, a test holds the core's replies, starts
 * work with fireAndForget and releases the replies in a chosen order. Tests that change the
 * harness options invalidate the provider before loading, so that the editor is rebuilt with them.
 */
#include "providers/note_editor_notifier.h"

#include "platform/async_task.h"
#include "providers/filter_state_notifier.h"
#include "providers/in_memory_note_core.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/last_editor_session_manager.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

using namespace testing_support;

class NoteEditorTest : public ::testing::Test {
protected:
    // The core is declared first so that it outlives the container and releases held replies
    // into a session that is already gone.
    InMemoryNoteCore core;
    // Held by pointer so that a test can replace it and act out a new launch over the same stored
    // notes. On such an assignment the new harness is built before the old one is destroyed.
    std::unique_ptr<OpenNoteHarness> harness = std::make_unique<OpenNoteHarness>(core);

    NoteEditorNotifier& editor() { return harness->editor(); }
    const NoteEditorState& state() { return harness->state(); }
    ProviderContainer& container() { return *harness->container; }

    // Nothing is running: no call in flight, no load, no save.
    bool settled() {
        // An unsaved state also counts as settled, because an edit that only waits for its timer
        // has no call running. A test that needs the text written must ask for SaveStatus::saved
        // as well.
        return core.inFlight() == 0 && core.heldCount() == 0 && !state().isLoading &&
               state().saveStatus != SaveStatus::saving;
    }
    void waitSettled(int timeoutMs = 5000) {
        // A timeout here leaves only this helper: the failure is recorded and the test itself runs
        // on.
        ASSERT_TRUE(waitUntil([&] { return settled(); }, timeoutMs));
    }
    bool load(const QString& id) { return runTask(editor().loadNote(id)); }
    // Appends to what the editor shows at this moment. While another note is loading, that is
    // still the previous note's text.
    void type(const QString& more) { editor().updateContent(state().content + more); }
};

std::string text(const QString& value) {
    return value.toStdString();
}

TEST_F(NoteEditorTest, OpenEditAutosaveAndReopenShowsTheText) {
    core.addNote(QStringLiteral("a"), QStringLiteral("alpha"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    EXPECT_EQ(text(state().content), "alpha");
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
    EXPECT_EQ(state().noteDetailId, QStringLiteral("a"));
    EXPECT_FALSE(container().read(noteEditorExplicitBlankSessionProvider).state());

    type(QStringLiteral(" beta"));
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    ASSERT_TRUE(waitUntil([&] { return core.notes[QStringLiteral("a")].content == "alpha beta"; }));
    // The core stores the text before its reply reaches the session, so the status may still be
    // saving when the wait above ends.
    waitSettled();
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);

    const auto updates = core.sentTo(QStringLiteral("noteUpdate"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(text(updates[0].historyId), "a-v1");
    EXPECT_EQ(text(updates[0].title), ""); // the core derives the title
    EXPECT_EQ(text(updates[0].device), "test-host");
    // The session must take over the version the update returned, here a-v2, since the next update
    // has to name it as its parent.
    EXPECT_EQ(state().noteDetail->historyId, core.notes[QStringLiteral("a")].historyId);

    // A new session (the next launch) sees the saved text.
    harness = std::make_unique<OpenNoteHarness>(core);
    ASSERT_TRUE(load(QStringLiteral("a")));
    EXPECT_EQ(text(state().content), "alpha beta");
}

TEST_F(NoteEditorTest, EmptyBlankNoteIsNeverCreated) {
    runTask(editor().startBlankNoteSession());
    EXPECT_TRUE(container().read(noteEditorExplicitBlankSessionProvider).state());
    editor().updateContent(QString());
    runTask(editor().saveNow());
    // Gives the autosave timer time to run out as well, so that both ways of saving are covered.
    spin(60);
    EXPECT_TRUE(core.sentTo(QStringLiteral("noteCreate")).isEmpty());
}

// A fault of the concurrent design: a second save during the first create made a second note.
TEST_F(NoteEditorTest, NewNoteIsCreatedOnceWhenEditsArriveDuringItsCreate) {
    runTask(editor().startBlankNoteSession());
    core.holdReplies = true;
    type(QStringLiteral("first line"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; })); // the autosave's create
    EXPECT_EQ(state().saveStatus, SaveStatus::saving);

    type(QStringLiteral(" and more"));
    // The running create carries only "first line", so the newer text must show as unsaved
    // although a save is under way.
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    fireAndForget(editor().saveNow(), QStringLiteral("save during create"));
    spin(80); // the autosave timer fires again meanwhile
    // The core records a call before it holds the reply, so a second create or an early update
    // would already be visible here.
    EXPECT_EQ(core.sent.size(), 1);

    core.holdReplies = false;
    core.releaseAll();
    // Settled alone could be true between the end of the create and the save that follows it;
    // asking for saved waits for the second text too.
    ASSERT_TRUE(waitUntil([&] { return settled() && state().saveStatus == SaveStatus::saved; }));

    const auto creates = core.sentTo(QStringLiteral("noteCreate"));
    ASSERT_EQ(creates.size(), 1);
    // A create sends a title taken from the text it carries, unlike an update, which sends an
    // empty one.
    EXPECT_EQ(text(creates[0].title), "first line");
    const QString id = *state().noteDetailId;
    EXPECT_EQ(core.notes.size(), 1);
    // The added words arrive as an update of the new note, which must name the version the create
    // returned, note-1-v1.
    EXPECT_EQ(text(core.notes[id].content), "first line and more");
    EXPECT_EQ(container().read(openedNoteIdProvider).state(), id);
    EXPECT_EQ(editor().currentNoteId(), id);
    // This core answers list calls with no rows, so the row can only have been put there by the
    // session itself.
    const auto& rows = container().read(noteListProvider).state().items;
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front().id, id);
    EXPECT_EQ(core.staleParentUpdates, 0);
}

// A fault of the concurrent design: two updates in flight named the same parent version.
TEST_F(NoteEditorTest, UpdatesRunOneAfterAnotherWithTheNewestText) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a0"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    core.holdReplies = true;
    type(QStringLiteral(" x1"));
    fireAndForget(editor().saveNow(), QStringLiteral("first save"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));

    type(QStringLiteral(" x2"));
    fireAndForget(editor().saveNow(), QStringLiteral("second save"));
    type(QStringLiteral(" x3"));
    fireAndForget(editor().saveNow(), QStringLiteral("third save"));
    spin(60);
    // Three saves were asked for, yet only the first is on its way; the others must wait, because
    // the parent version they need is not known until it answers.
    EXPECT_EQ(core.sentTo(QStringLiteral("noteUpdate")).size(), 1);

    core.holdReplies = false;
    core.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return settled() && state().saveStatus == SaveStatus::saved; }));
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a0 x1 x2 x3");
    // Two updates for three requests: the first carries "a0 x1", and the waiting ones merge into
    // one that carries "a0 x1 x2 x3".
    EXPECT_EQ(core.sentTo(QStringLiteral("noteUpdate")).size(), 2);
    EXPECT_EQ(core.updatesSharingAParentInFlight, 0);
    EXPECT_EQ(core.staleParentUpdates, 0);
}

// With a slow core and rapid switching between notes, text must only ever reach the note it
// was typed into. Every note's text starts with its own id, and typing appends to whatever the
// editor shows, so a save of one note's text under another note's id is visible in the core.
TEST_F(NoteEditorTest, SlowCoreAndRapidSwitchingNeverSaveTextIntoTheWrongNote) {
    const QStringList ids = {QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("n2"),
                             QStringLiteral("n3")};
    for (const QString& id : ids)
        core.addNote(id, id + QStringLiteral(":"));
    // The fixed seed gives the same sequence of draws in each run. Latencies come from the same
    // generator, so timing still decides which draw goes to which step.
    std::mt19937 random(20241214);
    // Gives 2 to 13 ms, enough for replies to overlap and to arrive in another order than they
    // were asked for.
    core.latencyFor = [&random] { return 2 + int(random() % 12); };
    ASSERT_TRUE(load(QStringLiteral("n0")));

    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step < 100; ++step) {
            // On average one step in five switches notes, two type, one saves and one lets 0 to 9
            // ms pass.
            switch (random() % 5) {
            case 0: {
                // Now and then a note that does not exist: its load fails.
                const QString id = random() % 6 == 0 ? QStringLiteral("gone") : ids[random() % 4];
                fireAndForget(editor().loadNote(id), QStringLiteral("switch"));
                break;
            }
            case 1:
            case 2:
                type(QStringLiteral("x"));
                break;
            case 3:
                fireAndForget(editor().saveNow(), QStringLiteral("save"));
                break;
            default:
                spin(int(random() % 10));
            }
        }
        // Each round ends with no call running, so the next one starts from a quiet session,
        // possibly with text still unsaved.
        ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    }
    // Settled accepts unsaved text, so the last edits are written here before the stored notes are
    // checked.
    runTask(editor().saveNow());
    waitSettled();

    int wrongNote = 0;
    for (const auto& sent : core.sent) {
        // An update of n1 must carry text that starts with "n1:". Checking what was sent also
        // finds a wrong save that a later one has overwritten.
        if (sent.call == QStringLiteral("noteUpdate") &&
            !sent.content.startsWith(sent.noteId + u':'))
            ++wrongNote;
    }
    EXPECT_EQ(wrongNote, 0);
    for (auto it = core.notes.cbegin(); it != core.notes.cend(); ++it)
        EXPECT_TRUE(it.value().content.startsWith(it.key() + u':')) << text(it.key());
    // A create would mean that text typed into one of the four notes was taken for a new note.
    EXPECT_TRUE(core.sentTo(QStringLiteral("noteCreate")).isEmpty());
    EXPECT_EQ(core.updatesSharingAParentInFlight, 0);
    EXPECT_EQ(core.staleParentUpdates, 0);
    // The run did exercise saves while another note was being opened.
    EXPECT_GT(core.updatesWhileLoading, 0);
}

TEST_F(NoteEditorTest, EditWhileAnotherNoteLoadsStaysWithTheNoteItWasTypedInto) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    core.addNote(QStringLiteral("b"), QStringLiteral("b:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    core.holdReplies = true;
    fireAndForget(editor().loadNote(QStringLiteral("b")), QStringLiteral("open b"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));
    EXPECT_TRUE(state().isLoading);
    // The id already names b while the state still shows a, so a save has to go by the note that
    // is shown and not by this id.
    EXPECT_EQ(editor().currentNoteId(), QStringLiteral("b"));

    type(QStringLiteral(" typed during the load"));
    fireAndForget(editor().saveNow(), QStringLiteral("save during load"));
    // The save does not wait for the load: its update is held next to b's detail.
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 2; }));
    const auto updates = core.sentTo(QStringLiteral("noteUpdate"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(text(updates[0].noteId), "a");

    core.holdReplies = false;
    // Releases the oldest first, so b's detail answers before a's update. The late answer of that
    // update must not disturb b.
    core.releaseAll();
    waitSettled();
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a: typed during the load");
    EXPECT_EQ(text(core.notes[QStringLiteral("b")].content), "b:");
    EXPECT_EQ(text(state().content), "b:");
    EXPECT_EQ(state().noteDetailId, QStringLiteral("b"));
}

// Open one note, then another before the first answered; the second answers first. The late
// answer of the first, a detail or a failure, must neither replace the open note nor report
// anything about it.
TEST_F(NoteEditorTest, LoadOvertakenByALaterLoadDropsItsLateAnswer) {
    struct Case {
        const char* what;
        QString first; // "gone" does not exist: its answer is a failure
    };
    for (const Case& c : {Case{"late detail", QStringLiteral("a")},
                          Case{"late failure", QStringLiteral("gone")}}) {
        SCOPED_TRACE(c.what);
        // A new harness gives each case a session with no open note; the core is shared, so its
        // notes are reset by hand.
        harness = std::make_unique<OpenNoteHarness>(core);
        core.notes.clear();
        core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
        core.addNote(QStringLiteral("b"), QStringLiteral("b:"));
        // Sets the session that must survive: a late "not found" would clear it if the overtaken
        // load still had a say.
        runTask(LastEditorSessionManager().setLastEditor(QStringLiteral("b")));

        core.holdReplies = true;
        std::optional<bool> firstLoaded;
        std::optional<bool> secondLoaded;
        // The coroutine reaches the fixture through this closure, so open must stay alive until
        // both loads have ended. The id is taken by value and lives in the coroutine's own frame.
        auto open = [this](QString id, std::optional<bool>* loaded) -> QCoro::Task<void> {
            *loaded = co_await editor().loadNote(id);
        };
        fireAndForget(open(c.first, &firstLoaded), QStringLiteral("open first"));
        ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));
        fireAndForget(open(QStringLiteral("b"), &secondLoaded), QStringLiteral("open b"));
        ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 2; }));

        core.release(1); // b answers first
        ASSERT_TRUE(waitUntil([&] { return secondLoaded.has_value(); }));
        EXPECT_EQ(secondLoaded, true);
        // Replies are let through from here on, so that a call made while the late answer is
        // handled cannot get stuck.
        core.holdReplies = false;
        core.release(0); // then the overtaken load
        ASSERT_TRUE(waitUntil([&] { return firstLoaded.has_value(); }));
        waitSettled();

        // The overtaken load returns false in both cases, even when its detail did arrive, because
        // its note was not opened.
        EXPECT_EQ(firstLoaded, false);
        EXPECT_EQ(state().noteDetailId, QStringLiteral("b"));
        EXPECT_EQ(editor().currentNoteId(), QStringLiteral("b"));
        EXPECT_EQ(text(state().content), "b:");
        EXPECT_EQ(state().error, std::nullopt);
        EXPECT_FALSE(state().isLoading);
        // A late "not found" of the overtaken load does not forget the session to resume.
        EXPECT_TRUE(runTask(LastEditorSessionManager().load()).has_value());

        // What is typed now belongs to b.
        type(QStringLiteral(" typed"));
        runTask(editor().saveNow());
        EXPECT_EQ(text(core.notes[QStringLiteral("b")].content), "b: typed");
        EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a:");
    }
}

// A load waits for the running save before it asks for its note. A save asked for just as the
// running one ends (before the load went on) must wait for the load's check too; otherwise the
// note is read while that save is on its way, and the next save names a version that is no
// longer the latest.
TEST_F(NoteEditorTest, SaveAskedForAsTheRunningSaveEndsDoesNotSlipPastAWaitingLoad) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    core.addNote(QStringLiteral("x"), QStringLiteral("x:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    core.holdReplies = true;
    // x is being opened while a is still shown; text typed now belongs to a.
    fireAndForget(editor().loadNote(QStringLiteral("x")), QStringLiteral("open x"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));
    type(QStringLiteral(" one"));
    fireAndForget(editor().saveNow(), QStringLiteral("save one"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 2; }));
    // Back to a: this load waits for the save of " one".
    fireAndForget(editor().loadNote(QStringLiteral("a")), QStringLiteral("open a again"));
    spin(20);
    // Still only x's detail and the save of " one": the load of a has not asked for its detail
    // yet, since it would read a version that is about to be replaced.
    ASSERT_EQ(core.heldCount(), 2);

    type(QStringLiteral(" two"));
    // Index 0 is x's detail and index 1 the update, in the order in which they were held.
    core.release(1); // the save of " one" ends…
    fireAndForget(editor().saveNow(), QStringLiteral("save two")); // …and another is asked for
    spin(20); // the load goes on, or keeps waiting

    // Whatever is on its way answers newest first, the order that hurts; x (overtaken) last.
    ASSERT_TRUE(waitUntil([&] {
        // This condition also acts: each poll lets the newest held call answer, but keeps the last
        // one, which is x's detail. Otherwise the newer calls would stay held and the load of a
        // could never finish.
        if (core.heldCount() > 1)
            core.release(core.heldCount() - 1);
        return editor().currentNoteId() == QStringLiteral("a") && !state().isLoading;
    }));
    core.holdReplies = false;
    core.releaseAll();
    waitSettled();
    EXPECT_EQ(text(state().content), "a: one two");
    // A third edit shows whether the session knows the latest version: a save built on an older
    // one would be refused and counted as stale.
    type(QStringLiteral(" three"));
    runTask(editor().saveNow());
    waitSettled();
    EXPECT_EQ(core.staleParentUpdates, 0);
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a: one two three");
    EXPECT_EQ(state().noteDetail->historyId, core.notes[QStringLiteral("a")].historyId);
}

TEST_F(NoteEditorTest, FailedLoadKeepsThePreviousNoteAndNeverWritesUnderTheMissingId) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    // The stored session names the missing note, so the failed load has something to forget.
    runTask(LastEditorSessionManager().setLastEditor(QStringLiteral("gone")));

    EXPECT_FALSE(load(QStringLiteral("gone")));
    EXPECT_FALSE(state().isLoading);
    ASSERT_TRUE(state().error.has_value());
    EXPECT_TRUE(state().error->contains(QStringLiteral("note not found")));
    // After the failure the session is back on a, so text typed next is saved under a.
    EXPECT_EQ(state().noteDetailId, QStringLiteral("a"));
    // The next launch does not try to reopen a note that is gone.
    EXPECT_FALSE(runTask(LastEditorSessionManager().load()).has_value());

    type(QStringLiteral(" more"));
    runTask(editor().saveNow());
    waitSettled();
    for (const auto& sent : core.sentTo(QStringLiteral("noteUpdate")))
        EXPECT_EQ(text(sent.noteId), "a");
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a: more");

    // The failed note is loaded again when asked, not taken for the open one.
    const auto detailCalls = core.sentTo(QStringLiteral("noteDetailWithDevice")).size();
    EXPECT_FALSE(load(QStringLiteral("gone")));
    // One more call than before: a failed id must not be remembered as the open note, or asking
    // again would return without trying.
    EXPECT_EQ(core.sentTo(QStringLiteral("noteDetailWithDevice")).size(), detailCalls + 1);
}

TEST_F(NoteEditorTest, TextTypedAfterAFirstLoadFailedBecomesANewNote) {
    EXPECT_FALSE(load(QStringLiteral("gone")));
    // No note was open before the failed load, so the text belongs to none. It has to become a new
    // note and not an update of "gone", which the core would refuse.
    type(QStringLiteral("rescued text"));
    runTask(editor().saveNow());
    waitSettled();
    EXPECT_EQ(core.sentTo(QStringLiteral("noteCreate")).size(), 1);
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
    // The session is not stuck on the unsaved text: another note opens.
    core.addNote(QStringLiteral("b"), QStringLiteral("b:"));
    EXPECT_TRUE(load(QStringLiteral("b")));
}

TEST_F(NoteEditorTest, CreateFinishingAfterTheUserOpenedAnotherNoteKeepsThatNoteOpen) {
    core.addNote(QStringLiteral("b"), QStringLiteral("b:"));
    runTask(editor().startBlankNoteSession());
    core.holdReplies = true;
    type(QStringLiteral("draft"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; })); // the create

    // Names b as the opened note while the create is still held. When the create answers, it must
    // not replace this with its own new id.
    container().read(openedNoteIdProvider).setState(QStringLiteral("b"));
    bool opened = false;
    auto openB = [&]() -> QCoro::Task<void> {
        opened = co_await editor().loadNote(QStringLiteral("b"));
    };
    fireAndForget(openB(), QStringLiteral("open b"));
    core.holdReplies = false;
    core.releaseAll();
    // Settled could already be true before the load has sent its call, so the wait also asks for
    // the load's result.
    ASSERT_TRUE(waitUntil([&] { return opened && settled(); }));

    EXPECT_EQ(container().read(openedNoteIdProvider).state(), QStringLiteral("b"));
    EXPECT_EQ(state().noteDetailId, QStringLiteral("b"));
    EXPECT_EQ(core.sentTo(QStringLiteral("noteCreate")).size(), 1);
    // The draft is kept as a note of its own beside b.
    EXPECT_EQ(core.notes.size(), 2);
}

// Each save that wrote is followed by the hand-back of the memory it used, once the core has
// the text; a save with nothing to write hands nothing back.
TEST_F(NoteEditorTest, EverySaveThatWroteIsFollowedByTheMemoryHandBack) {
    QStringList storedAtHandBack;
    harness->options.afterSave = [&] {
        // Reads the core at the moment of the hand-back, so an entry with the old text would show
        // that it came before the write.
        storedAtHandBack << core.notes[QStringLiteral("a")].content;
    };
    // Makes the provider build a new editor with the changed options. It comes before the load, as
    // the new editor starts with no open note.
    container().invalidate(noteEditorProvider);
    core.addNote(QStringLiteral("a"), QStringLiteral("alpha"));
    ASSERT_TRUE(load(QStringLiteral("a")));

    struct Step {
        const char* what;
        QString typed; // nothing: no edit before the save
        bool autosave; // else an explicit save
        // All hand-backs so far, not just those of this step: the list is never cleared, so a step
        // that writes nothing expects the list of the step before.
        QStringList expected;
    };
    const Step steps[] = {
        {"an autosave", QStringLiteral(" beta"), true, {QStringLiteral("alpha beta")}},
        {"a save with nothing unsaved", QString(), false, {QStringLiteral("alpha beta")}},
        {"an explicit save", QStringLiteral(" gamma"), false,
         {QStringLiteral("alpha beta"), QStringLiteral("alpha beta gamma")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.typed.isEmpty())
            type(step.typed);
        // This wait ends as soon as the list holds anything, so an autosave step works only as the
        // first one.
        if (step.autosave)
            ASSERT_TRUE(waitUntil([&] { return !storedAtHandBack.isEmpty(); }));
        else
            runTask(editor().saveNow());
        waitSettled();
        EXPECT_EQ(storedAtHandBack, step.expected);
    }
}

TEST_F(NoteEditorTest, PropertyChangeSavesAfterItsShortDelay) {
    harness->options.saveDelayMs = 60000; // only the property timer can save in time
    harness->options.propertySaveDelayMs = 20;
    container().invalidate(noteEditorProvider);
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));

    // An ordered_json keeps the order of insertion. A plain json object sorts its keys, so "count"
    // would come first and a change of order could not be seen.
    nlohmann::ordered_json meta = {{"status", "draft"}, {"count", 2}};
    editor().updateMeta(PropertyMap::fromJson(meta));
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    ASSERT_TRUE(
        waitUntil([&] { return !core.sentTo(QStringLiteral("noteUpdate")).isEmpty(); }));
    waitSettled();
    // The stored text keeps "status" before "count", as they were entered.
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].metaJson), R"({"status":"draft","count":2})");
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);

    // The same entries in another order are a change too.
    nlohmann::ordered_json reordered = {{"count", 2}, {"status", "draft"}};
    editor().updateMeta(PropertyMap::fromJson(reordered));
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
}

TEST_F(NoteEditorTest, SpaceChangeIsSavedAtOnceAndOnlyWhenItChangesTheSpace) {
    // With the autosave a minute away, an update seen below can only come from updateSpace itself.
    harness->options.saveDelayMs = 60000;
    container().invalidate(noteEditorProvider);
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));

    // These calls all name the inbox, where the note already is: it is stored as no space, in
    // whatever case it is written. None of them may cost an update.
    runTask(editor().updateSpace(std::nullopt, QStringLiteral("Inbox")));
    runTask(editor().updateSpace(QStringLiteral("INBOX"), QStringLiteral("Inbox")));
    runTask(editor().updateSpace(QString(), QStringLiteral("Inbox")));
    EXPECT_TRUE(core.sentTo(QStringLiteral("noteUpdate")).isEmpty());

    runTask(editor().updateSpace(QStringLiteral("s1"), QStringLiteral("Space 1")));
    const auto updates = core.sentTo(QStringLiteral("noteUpdate"));
    // The update is there as soon as updateSpace has ended, with no saveNow and no timer.
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].spaceId, QStringLiteral("s1"));
    EXPECT_EQ(state().draftSpaceId, QStringLiteral("s1"));
    // The core does not store a space name on an update, so this one comes from the argument of
    // updateSpace.
    EXPECT_EQ(state().noteDetail->spaceName, QStringLiteral("Space 1"));
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);

    // A blank note only remembers where it will be created.
    runTask(editor().startBlankNoteSession());
    runTask(editor().updateSpace(QStringLiteral("s2"), QStringLiteral("Space 2")));
    EXPECT_EQ(state().draftSpaceId, QStringLiteral("s2"));
    EXPECT_EQ(core.sent.size(), 2); // the detail and the move, nothing since
    type(QStringLiteral("new"));
    runTask(editor().saveNow());
    ASSERT_EQ(core.sentTo(QStringLiteral("noteCreate")).size(), 1);
    // The space chosen while the note was blank travels with its create, so no second call is
    // needed to move it.
    EXPECT_EQ(core.sentTo(QStringLiteral("noteCreate"))[0].spaceId, QStringLiteral("s2"));
}

TEST_F(NoteEditorTest, SpaceChangeDuringARunningSaveIsNotLost) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    core.holdReplies = true;
    type(QStringLiteral(" text"));
    fireAndForget(editor().saveNow(), QStringLiteral("save"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));
    // The held update was sent without a space. Its answer must not mark the move as saved or put
    // the old space back; a second update has to carry s1.
    fireAndForget(editor().updateSpace(QStringLiteral("s1"), QStringLiteral("Space 1")),
                  QStringLiteral("move"));
    core.holdReplies = false;
    core.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return settled() && state().saveStatus == SaveStatus::saved; }));
    EXPECT_EQ(core.notes[QStringLiteral("a")].spaceId, QStringLiteral("s1"));
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a: text");
    EXPECT_EQ(core.staleParentUpdates, 0);
}

TEST_F(NoteEditorTest, QuitWaitsForTheRunningSaveAndSavesTheNewestText) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    core.holdReplies = true;
    type(QStringLiteral(" one"));
    fireAndForget(editor().saveNow(), QStringLiteral("save"));
    ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));
    type(QStringLiteral(" two"));

    auto& persistence = container().read(desktopEditorExitPersistenceProvider);
    // The hook captures the fixture, so it is removed again by its number at the end of the test.
    const quint64 hook = persistence.setPersistHook([this] { return editor().saveNow(); });
    bool persisted = false;
    auto quit = [&]() -> QCoro::Task<void> {
        co_await persistence.persistAll();
        persisted = true;
    };
    fireAndForget(quit(), QStringLiteral("quit"));
    spin(30);
    // The held save has not answered, so quitting must still wait.
    EXPECT_FALSE(persisted);

    core.holdReplies = false;
    core.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return persisted; }));
    // The running save carries only " one"; for " two" to be stored, the hook's save has to send
    // another update once the first has answered.
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a: one two");
    persistence.clearPersistHook(hook);
}

TEST_F(NoteEditorTest, LoadsOfOneNoteShareOneCallAndTheOpenNoteIsNotReloaded) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    // The delay keeps the first load on its way while the second is asked for; both must then
    // succeed on one answer.
    core.latencyMs = 10;
    int done = 0;
    auto open = [&]() -> QCoro::Task<void> {
        if (co_await editor().loadNote(QStringLiteral("a")))
            ++done;
    };
    fireAndForget(open(), QStringLiteral("open 1"));
    fireAndForget(open(), QStringLiteral("open 2"));
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_EQ(core.sentTo(QStringLiteral("noteDetailWithDevice")).size(), 1);

    type(QStringLiteral(" unsaved"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    // Loading the open note again succeeds without a call, since a fresh detail would replace the
    // unsaved text.
    EXPECT_EQ(core.sentTo(QStringLiteral("noteDetailWithDevice")).size(), 1);
    EXPECT_EQ(text(state().content), "a: unsaved"); // unsaved changes stay
    const auto& recent = container().read(recentOpenedNotesProvider).state();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(text(recent.front().noteId), "a");
}

TEST_F(NoteEditorTest, NoteInTheTrashIsRemovedFromTheRecentNotes) {
    StoredNote trashed;
    trashed.deletedAt = QStringLiteral("2024-03-01T00:00:00Z");
    core.addNote(QStringLiteral("t"), QStringLiteral("t:"), trashed);
    auto& recent = container().read(recentOpenedNotesProvider);
    // Recorded by hand, so that there is an entry for the load to remove.
    runTask(recent.recordOpened(QStringLiteral("t"), QStringLiteral("T")));
    ASSERT_EQ(recent.state().size(), 1);
    ASSERT_TRUE(load(QStringLiteral("t")));
    EXPECT_TRUE(recent.state().isEmpty());
}

TEST_F(NoteEditorTest, BaselineDecidesWhatIsUnsaved) {
    StoredNote tagged;
    tagged.tags = {QStringLiteral("a"), QStringLiteral("b")};
    core.addNote(QStringLiteral("n"), QStringLiteral("n:"), tagged);
    ASSERT_TRUE(load(QStringLiteral("n")));

    // Tags are compared as a set: the new order is dropped and the list stays a, b.
    editor().updateTags({QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(state().tags, (QStringList{"a", "b"})); // same set: nothing happens
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
    // A repeated tag is a change although the list has two entries as before and each of them is
    // in the saved one. Comparing lengths and looking up each entry would miss it.
    editor().updateTags({QStringLiteral("a"), QStringLiteral("a")});
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    // Going back to the saved values is enough to count as saved again; no call is made.
    editor().updateTags({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);

    type(QStringLiteral("x"));
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    editor().updateContent(QStringLiteral("n:"));
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
    spin(100); // the timer still runs out, and finds nothing to save
    EXPECT_TRUE(core.sentTo(QStringLiteral("noteUpdate")).isEmpty());
}

TEST_F(NoteEditorTest, TagChangeRefreshesTheTagTree) {
    core.addNote(QStringLiteral("n"), QStringLiteral("n:"));
    ASSERT_TRUE(load(QStringLiteral("n")));
    editor().updateTags({QStringLiteral("work/")});
    runTask(editor().saveNow());
    EXPECT_EQ(harness->tagTreeRefreshes, 1);
    type(QStringLiteral("x"));
    runTask(editor().saveNow());
    // This save wrote only text, so the tag tree is left alone.
    EXPECT_EQ(harness->tagTreeRefreshes, 1);
    // Moving the note changes which directory's tags it counts in.
    runTask(editor().updateSpace(QStringLiteral("s1"), QStringLiteral("S1")));
    EXPECT_EQ(harness->tagTreeRefreshes, 2);
}

TEST_F(NoteEditorTest, NoteWithoutHistoryIsNeverSent) {
    core.addNote(QStringLiteral("h"), QStringLiteral("h:"));
    // addNote gave the note h-v1; clearing it makes a note whose update would have no parent to
    // name.
    core.notes[QStringLiteral("h")].historyId.clear();
    ASSERT_TRUE(load(QStringLiteral("h")));
    type(QStringLiteral("x"));
    runTask(editor().saveNow());
    // The session refuses by itself, before the core is asked. The edit stays unsaved and the
    // reason goes into the error.
    EXPECT_TRUE(core.sentTo(QStringLiteral("noteUpdate")).isEmpty());
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    EXPECT_EQ(state().error, QStringLiteral("historyId is empty, cannot save"));
}

TEST_F(NoteEditorTest, FailedSaveKeepsTheTextAndReportsIt) {
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    // The throw comes before the core changes the note, so a-v1 stays the latest version and the
    // retry below can name it again.
    core.beforeReply = [](const InMemoryNoteCore::Sent& s) {
        if (s.call == QStringLiteral("noteUpdate"))
            throw CoreCallError(QStringLiteral("disk full"));
    };
    type(QStringLiteral(" kept"));
    runTask(editor().saveNow());
    EXPECT_EQ(state().saveStatus, SaveStatus::unsaved);
    EXPECT_EQ(state().error, QStringLiteral("CoreCallError(disk full)"));
    EXPECT_EQ(text(state().content), "a: kept");

    core.beforeReply = nullptr;
    // The retry needs no new edit: the text is still marked unsaved, so saveNow sends it again.
    runTask(editor().saveNow());
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
    EXPECT_EQ(text(core.notes[QStringLiteral("a")].content), "a: kept");
}

TEST_F(NoteEditorTest, DeviceNameIsLookedUpOnceAndFallsBack) {
    int lookups = 0;
    harness->options.deviceNameLookup = [&lookups]() -> QString {
        ++lookups;
        throw StateError(QStringLiteral("no host name"));
    };
    container().invalidate(noteEditorProvider);
    core.addNote(QStringLiteral("a"), QStringLiteral("a:"));
    ASSERT_TRUE(load(QStringLiteral("a")));
    type(QStringLiteral("x"));
    runTask(editor().saveNow());
    // The detail and the update both send a device name, yet the lookup runs once: the fallback is
    // remembered after a failure too.
    EXPECT_EQ(lookups, 1);
    for (const auto& sent : core.sent)
        EXPECT_EQ(text(sent.device), "mobile-app");
}

TEST(NoteEditorTitle, DerivedFromTheFirstLineWithText) {
    // Titles are cut at 50 UTF-16 units. After 49 letters the cut would fall inside this pair, so
    // the pair is dropped and 49 letters remain; after 48 letters it fits exactly and is kept.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // A single heading line gives the title itself, but among several lines headings are passed
    // over: "# Head\nBody line" gives "Body line". Lines with nothing left once their markup is
    // gone are skipped as well. Of a link both the text and the target stay, so "[link](x)"
    // becomes "linkx". The "..." is added only when something was cut.
    struct Case {
        const char* name;
        QString content;
        QString title;
    } cases[] = {
        {"empty", QString(), QStringLiteral("无标题文档")},
        {"one heading line", QStringLiteral("## My heading  "), QStringLiteral("My heading")},
        {"heading then text", QStringLiteral("# Head\nBody line"), QStringLiteral("Body line")},
        {"markup removed", QStringLiteral("\n  **[link](x)** `code` ~~s~~ \n"),
         QStringLiteral("linkx code s")},
        {"only headings and blanks", QStringLiteral("# a\n\n## b\n   \n"),
         QStringLiteral("无标题文档")},
        {"only markup", QStringLiteral("---\n***\nreal"), QStringLiteral("real")},
        {"60 characters", QString(60, u'x'), QString(50, u'x') + QStringLiteral("...")},
        {"exactly 50", QString(50, u'y'), QString(50, u'y')},
        {"pair across the cut", QString(49, u'z') + emoji + QStringLiteral("tail"),
         QString(49, u'z') + QStringLiteral("...")},
        {"pair before the cut", QString(48, u'z') + emoji + QStringLiteral("tail"),
         QString(48, u'z') + emoji + QStringLiteral("...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(NoteEditorNotifier::_extractTitleFromContent(c.content)), text(c.title));
    }
}

TEST(NoteEditorSpaces, NormalisedAndChosenForNewNotes) {
    EXPECT_EQ(normalizeStoredSpaceId(std::nullopt), std::nullopt);
    // The inbox is stored as no space, so its name must never be kept as an id.
    EXPECT_EQ(normalizeStoredSpaceId(QStringLiteral("Inbox")), std::nullopt);
    EXPECT_EQ(normalizeStoredSpaceId(QString()), std::nullopt);
    EXPECT_EQ(normalizeStoredSpaceId(QStringLiteral("s1")), QStringLiteral("s1"));
    // The filters for all notes, the trash and the inbox are not spaces, whatever their case, so a
    // note created under them gets none; another id is passed on unchanged.
    EXPECT_EQ(spaceIdForNewNoteFromFilter(QStringLiteral("ALL")), std::nullopt);
    EXPECT_EQ(spaceIdForNewNoteFromFilter(QStringLiteral("trash")), std::nullopt);
    EXPECT_EQ(spaceIdForNewNoteFromFilter(QStringLiteral("inbox")), std::nullopt);
    EXPECT_EQ(spaceIdForNewNoteFromFilter(QStringLiteral("s1")), QStringLiteral("s1"));
    // The phrase is found in the error's text without regard to case. Other failures, such as a
    // full disk, must not count, as a failed load forgets the stored session when the note is
    // gone.
    EXPECT_TRUE(noteEditorErrorIsNotFound(CoreCallError(QStringLiteral("Note Not Found: x"))));
    EXPECT_FALSE(noteEditorErrorIsNotFound(CoreCallError(QStringLiteral("disk full"))));
}

} // namespace
