/*
 * Drives a real NoteEditorScreen over a real core and compares what the editor shows with what the
 * session holds and what the core has stored. Notes are made through the session, then opened by
 * setting the opened note id, which the screen follows. Loads and saves finish later in the event
 * loop, so tests poll with waitUntil where a change is expected and spin for a fixed time where
 * nothing should change. Expected texts are mostly short literals, so caret positions can be
 * checked as plain character counts.
 */
#include "widgets/editor/note_editor_screen.h"

#include "core_bridge/core_lib.h"
#include "providers/note_editor_actions.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/open_note_test_support.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/last_editor_session_manager.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/note_body_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
using Body = NoteEditorScreen::Body;

// Each test gets its own harness and screen. The screen is built on the harness's container, which
// fixes the order in which the two are made and dropped.
class NoteEditorScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
        screen = std::make_unique<NoteEditorScreen>(*harness->container, nullptr, std::nullopt,
                                                    false);
        screen->resize(800, 600);
    }
    void TearDown() override {
        // The screen goes before the harness, so it is never left alive on a container that is
        // already gone.
        screen.reset();
        harness.reset();
    }

    NoteEditorNotifier& session() { return harness->editor(); }
    const NoteEditorState& state() { return harness->state(); }
    NoteBodyEditor& editor() { return *screen->editor(); }
    // Only sets the id and returns. The load it sets off completes later, so a caller has to wait
    // before looking at the editor.
    void open(const QString& id) {
        harness->container->read(openedNoteIdProvider).setState(id);
    }
    // The status alone is not enough: a session that is still loading, or that holds no stored
    // note, does not count as saved. Tests that go on to use the note's id wait for this first.
    bool saved() {
        return state().saveStatus == SaveStatus::saved && !state().isLoading &&
               state().noteDetail.has_value();
    }
    // A stored note made through the session; the session then holds it.
    QString storedNote(const QString& text) {
        // Starting blank makes the save create a new note instead of updating the one the session
        // already holds, so two calls give two ids.
        runTask(session().startBlankNoteSession());
        session().updateContent(text);
        runTask(session().saveNow());
        // Read without a check, so this relies on the awaited save having given the session an id.
        return *state().noteDetailId;
    }
    // Checks the body as well as the text, because the editor widget keeps existing while the
    // screen shows another body.
    bool showsNote(const QString& text) {
        return screen->body() == Body::editor && editor().text() == text;
    }

    // Declared before the screen because members are destroyed in reverse order, which also drops
    // the screen first.
    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorScreen> screen;
};

TEST_F(NoteEditorScreenTest, NothingOpenShowsTheEmptyBody) {
    EXPECT_EQ(screen->body(), Body::empty);
}

TEST_F(NoteEditorScreenTest, TypedNewNoteIsStoredWithItsTitleAndKeepsCaretAndUndo) {
    runTask(session().startBlankNoteSession());
    ASSERT_EQ(screen->body(), Body::editor);
    QTest::keyClicks(&editor(), QStringLiteral("Groceries"));
    QTest::keyClick(&editor(), Qt::Key_Return);
    QTest::keyClicks(&editor(), QStringLiteral("- milk"));
    const QString typed = QStringLiteral("Groceries\n- milk");
    ASSERT_EQ(editor().text(), typed);

    // The first save gives the note its id and makes it the opened note.
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    const QString id = *state().noteDetailId;
    EXPECT_EQ(harness->container->read(openedNoteIdProvider).state(), id);
    spin(20); // the screen follows the new opened id
    // Text, caret and undo together show that following the new id did not reload the editor. The
    // caret belongs after all 16 characters: 9 for the title, 1 line break, 6 for the item.
    EXPECT_EQ(editor().text(), typed);
    EXPECT_EQ(editor().textCursor().position(), typed.size());
    EXPECT_TRUE(editor().canUndo());

    // The next launch reopens it.
    EXPECT_TRUE(waitUntil([&] {
        const auto last = runTask(LastEditorSessionManager().load());
        // Nothing may be remembered yet on an early poll, so the result is tested before its id is
        // read.
        return last && last->noteId == id;
    }));

    const NoteDetail stored = runTask(realCore().noteDetailWithDevice(id, true, "test-host"));
    EXPECT_EQ(stored.content, typed);
    EXPECT_EQ(stored.title, QStringLiteral("Groceries"));

    // Typing on after the create updates the same note.
    QTest::keyClick(&editor(), Qt::Key_Return); // continues the list
    QTest::keyClicks(&editor(), QStringLiteral("eggs"));
    // Pairing the new text with the saved status keeps the wait from ending on the first save or
    // on an edit that is not stored yet.
    ASSERT_TRUE(waitUntil([&] { return saved() && state().content.endsWith("eggs"); }));
    EXPECT_EQ(*state().noteDetailId, id);
    EXPECT_EQ(runTask(realCore().noteDetailWithDevice(id, true, "test-host")).content,
              typed + QStringLiteral("\n- eggs"));
}

TEST_F(NoteEditorScreenTest, SwitchingNotesShowsEachNoteAndKeepsTheEditsOfTheFirst) {
    const QString first = storedNote(QStringLiteral("first"));
    const QString second = storedNote(QStringLiteral("second"));
    screen->show(); // a view state is put back once the editor is laid out
    open(first);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("first")); }));
    editor().moveCaretToDocumentEnd();
    // No save is awaited before the switch, so the edit has to survive leaving the note straight
    // after typing.
    QTest::keyClicks(&editor(), QStringLiteral(" edited"));

    open(second);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("second")); }));
    // Position 3 lies inside the six letters of "second", so a caret reset to the start or put at
    // the end cannot pass for the restored one.
    editor().setSelection(LinearSelection::caret(3));
    open(first);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("first edited")); }));
    EXPECT_FALSE(editor().isReadOnly());
    // The caret comes back from the saved view state once the store has answered.
    EXPECT_TRUE(waitUntil([&] {
        return editor().textCursor().position() == QStringLiteral("first edited").size();
    })) << editor().textCursor().position();
    open(second);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("second")); }));
    EXPECT_TRUE(waitUntil([&] { return editor().textCursor().position() == 3; }))
        << editor().textCursor().position();
}

TEST_F(NoteEditorScreenTest, TypingBeforeTheViewStateComesBackKeepsTheUsersCaret) {
    const QString first = storedNote(QStringLiteral("first note"));
    const QString second = storedNote(QStringLiteral("second"));
    screen->show();
    open(first);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("first note")); }));
    // Gives a view state still pending from this opening time to be applied, so that it cannot
    // move the caret set on the next line.
    spin(50);
    // This is the position remembered when the note is left. It differs from where the user types
    // later, so a late restore would show.
    editor().setSelection(LinearSelection::caret(2));
    open(second);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("second")); }));

    // Hidden, the editor has no layout yet, so the saved caret waits; the user types first.
    screen->hide();
    open(first);
    ASSERT_TRUE(waitUntil([&] { return editor().text() == QStringLiteral("first note"); }));
    editor().moveCaretToDocumentEnd();
    QTest::keyClicks(&editor(), QStringLiteral("s"));
    screen->show();
    // A fixed wait, because the check is that nothing moves the caret after the layout. Polling
    // would succeed at once and miss a late restore.
    spin(200);
    EXPECT_EQ(editor().text(), QStringLiteral("first notes"));
    // Ten characters plus the typed "s" put the caret at 11. A restore that came after the typing
    // would have left it at 2.
    EXPECT_EQ(editor().textCursor().position(), QStringLiteral("first notes").size());
}

TEST_F(NoteEditorScreenTest, ACaretPlacedBeforeTheViewStateComesBackStaysWhereTheUserPutIt) {
    const QString first = storedNote(QStringLiteral("first note"));
    const QString second = storedNote(QStringLiteral("second"));
    screen->show();
    open(first);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("first note")); }));
    spin(50);
    editor().setSelection(LinearSelection::caret(2));
    open(second);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("second")); }));

    // Hidden, the saved caret waits for a layout; the user clicks somewhere else first.
    screen->hide();
    open(first);
    ASSERT_TRUE(waitUntil([&] { return editor().text() == QStringLiteral("first note"); }));
    // No text changes here, so moving the caret must by itself cancel the waiting restore.
    // Position 7 is neither the saved 2, the start, nor the end at 10.
    editor().setSelection(LinearSelection::caret(7));
    screen->show();
    spin(200);
    EXPECT_EQ(editor().textCursor().position(), 7);
}

TEST_F(NoteEditorScreenTest, UndoAfterOpeningANoteStopsAtItsStoredTextAndNeverSavesAnother) {
    // Each case leaves different content in the editor before the stored note is opened, since
    // that content is what an undo reaching too far would bring back.
    struct Case {
        const char* name;
        // What the editor shows when the stored note is opened over it.
        std::function<void()> before;
    };
    const Case cases[] = {
        {"over the blank draft", [&] { runTask(session().startBlankNoteSession()); }},
        {"over another note",
         [&] {
             open(storedNote(QStringLiteral("another note")));
             // A failed ASSERT returns from this lambda only, so the loop body that called it
             // still runs on.
             ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("another note")); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stored = QStringLiteral("# Stored\n\nbody");
        const QString id = storedNote(stored);
        // Taken before the note is opened, so the history id can later show whether any save was
        // made over it.
        const NoteDetail before = runTask(realCore().noteDetailWithDevice(id, true, "test-host"));
        c.before();
        open(id);
        ASSERT_TRUE(waitUntil([&] { return showsNote(stored) && saved(); }));
        editor().moveCaretToDocumentEnd();
        QTest::keyClicks(&editor(), QStringLiteral("x"));
        ASSERT_EQ(editor().text(), stored + QStringLiteral("x"));

        // Only one character was typed, so the first undo removes the "x" and the other two must
        // find nothing. If opening the note were itself an undo step, they would bring back the
        // earlier content.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor().text(), stored);
        EXPECT_FALSE(editor().canUndo());
        // Whatever the undo left is stored: the note's own text.
        runTask(session().saveNow());
        spin(100); // an autosave would have run by now
        EXPECT_EQ(state().content, stored);
        const NoteDetail detail = runTask(realCore().noteDetailWithDevice(id, true, "test-host"));
        EXPECT_EQ(detail.content, stored);
        EXPECT_EQ(detail.title, before.title);
        EXPECT_EQ(detail.historyId, before.historyId); // nothing was saved over it
    }
}

TEST_F(NoteEditorScreenTest, UndoAfterASaveTakesBackOnlyWhatWasTypedSince) {
    const QString stored = QStringLiteral("# Note\n");
    const QString id = storedNote(stored);
    open(id);
    ASSERT_TRUE(waitUntil([&] { return showsNote(stored) && saved(); }));
    editor().moveCaretToDocumentEnd();
    QTest::keyClicks(&editor(), QStringLiteral("First sentence here."));
    // The save has to end the current undo step although the text stays in the editor. Without
    // that break, typing on would join the first sentence and one undo would remove both.
    runTask(session().saveNow());
    ASSERT_EQ(state().content, stored + QStringLiteral("First sentence here."));
    QTest::keyClicks(&editor(), QStringLiteral(" Second."));
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor().text(), stored + QStringLiteral("First sentence here."));
    // The second undo crosses the save and removes the first sentence, which shows that saving
    // does not clear the undo history. It lands on the stored text.
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor().text(), stored);
}

TEST_F(NoteEditorScreenTest, ANoteOpenedFromTheKeyboardTakesTheFocusOnceItShows) {
    // The screen beside another field that holds the focus, as the list's search field can.
    auto host = std::make_unique<QWidget>();
    auto* other = new QLineEdit(host.get());
    auto* column = new QVBoxLayout(host.get());
    column->addWidget(other);
    // Adding the screen to the layout makes the host its parent, and a parent widget deletes its
    // children.
    column->addWidget(screen.get());
    host->resize(800, 600);
    // The fixture owns the screen: the host gives it back however the test ends.
    struct GiveBack {
        QWidget* widget;
        ~GiveBack() { widget->setParent(nullptr); }
    } giveBack{screen.get()};
    auto showActive = [&] {
        host->show();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    };
    // The cases vary when focus is requested relative to the load and whether the window is
    // visible at that time. askFirst has no effect when askFocus is false.
    struct Case {
        const char* name;
        // How the note is opened; the focus request comes before or after its load starts.
        bool askFocus;
        bool askFirst;
        bool hiddenMeanwhile;
        bool editorFocused; // afterwards
    };
    const Case cases[] = {
        {"focus asked, then the note loads (the switcher's pick)", true, true, false, true},
        {"the note loads, then focus is asked", true, false, false, true},
        {"focus asked while the window is hidden (a restored note)", true, true, true, true},
        {"opened without asking (a click in the list)", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = storedNote(QStringLiteral("before"));
        const QString picked = storedNote(QStringLiteral("picked"));
        showActive();
        // Making the notes leaves the session on "picked", so "before" is opened first to make the
        // later opening a real switch.
        open(before);
        ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("before")); }));
        // The focus starts outside the editor, so finding it there afterwards can only come from
        // the request.
        other->setFocus();
        ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
        if (c.hiddenMeanwhile)
            host->hide();

        if (c.askFocus && c.askFirst)
            screen->requestEditorFocus();
        open(picked);
        if (c.askFocus && !c.askFirst)
            screen->requestEditorFocus();
        ASSERT_TRUE(waitUntil([&] { return editor().text() == QStringLiteral("picked"); }));
        if (c.hiddenMeanwhile)
            showActive();
        // Fixed, because the case without a request expects no focus change and so has nothing to
        // poll for.
        spin(50);
        EXPECT_EQ(editor().hasFocus(), c.editorFocused);
        EXPECT_EQ(other->hasFocus(), !c.editorFocused);
        if (c.editorFocused) {
            // Typing goes into the note without a click first.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
            // Six letters of "picked" plus one mark make 7. Size and count are checked instead of
            // the whole text, so the caret may be anywhere in the note.
            EXPECT_EQ(editor().text().size(), 7);
            EXPECT_EQ(editor().text().count(QLatin1Char('!')), 1);
        }
    }
}

TEST_F(NoteEditorScreenTest, FailedOpenGoesBackToTheNoteBeforeSoChoosingItAgainShowsIt) {
    const QString note = storedNote(QStringLiteral("kept"));
    open(note);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("kept")); }));

    open(QStringLiteral("no-such-note"));
    // The opened id is set back and that note shown again, not a stuck error body.
    ASSERT_TRUE(waitUntil([&] {
        // The editor can still show "kept" before the load has failed, so the text alone would end
        // the wait too early. The id being set back and the loading flag being clear mark the end
        // of the recovery.
        return harness->container->read(openedNoteIdProvider).state() == note &&
               showsNote(QStringLiteral("kept")) && !state().isLoading;
    }));
    EXPECT_FALSE(editor().isReadOnly());

    // Choosing another note and then that one again works as usual.
    const QString other = storedNote(QStringLiteral("other"));
    open(other);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("other")); }));
    open(note);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("kept")); }));
}

TEST_F(NoteEditorScreenTest, FailedOpenWithNothingBeforeShowsTheErrorBodyUntilANoteIsChosen) {
    const QString note = storedNote(QStringLiteral("kept"));
    // Storing the note also made it the opened one. Clearing the id leaves no earlier note to go
    // back to when the next open fails.
    harness->container->read(openedNoteIdProvider).setState(std::nullopt);
    screen->resize(500, 600); // narrow: no blank note replaces the failed one
    open(QStringLiteral("no-such-note"));
    ASSERT_TRUE(waitUntil([&] { return screen->body() == Body::error; }));
    EXPECT_FALSE(screen->errorText().isEmpty());

    open(note);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("kept")); }));
}

TEST_F(NoteEditorScreenTest, NoteInTheTrashIsReadOnlyForEveryKindOfEdit) {
    const QString trashed = storedNote(QStringLiteral("in the trash"));
    // Moves the session on to another note, so the one being deleted is not the one being edited
    // and opening it later is a real change.
    storedNote(QStringLiteral("other"));
    runTask(harness->container->read(noteEditorActionsProvider).deleteAndUnlink(trashed, false));
    open(trashed);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("in the trash")); }));
    ASSERT_TRUE(editor().isReadOnly());

    // The edits arrive by different routes: key events, the clipboard, direct calls on the editor
    // and the command manager. Blocking keys alone would not stop the direct calls, so read-only
    // has to hold on each route.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"typing", [&] { QTest::keyClicks(&editor(), QStringLiteral("x")); }},
        {"enter", [&] { QTest::keyClick(&editor(), Qt::Key_Return); }},
        {"backspace", [&] {
             // At the start of the text a backspace has nothing to delete and would pass without
             // proving anything.
             editor().moveCaretToDocumentEnd();
             QTest::keyClick(&editor(), Qt::Key_Backspace);
         }},
        {"paste", [&] {
             QApplication::clipboard()->setText(QStringLiteral("pasted"));
             editor().paste();
         }},
        {"command", [&] { editor().replaceRange(0, 2, "X", LinearSelection::caret(1)); }},
        {"line command", [&] { editor().deleteSelectedLines(); }},
        {"bold command", [&] { screen->commands().runCommand("editor.cmd.bold"); }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        // The text is not reset between edits, so one that gets through also fails the checks
        // after it. The first name reported is the one to look at.
        EXPECT_EQ(editor().text(), QStringLiteral("in the trash")) << name;
    }
    // Leaves time for a stray change to reach the session before its status is checked.
    spin(80);
    EXPECT_EQ(state().saveStatus, SaveStatus::saved);
}

TEST_F(NoteEditorScreenTest, TabWalksTheMarksOfAnInsertedTemplateBeforeIndenting) {
    runTask(session().startBlankNoteSession());
    ASSERT_TRUE(screen->commands().runCommand(QStringLiteral("editor.cmd.bold")));
    const QString withMarks = editor().text();
    const int second = int(withMarks.indexOf(QStringLiteral("\u20392\u203A")));
    // indexOf gives -1 when the mark is absent, so this covers a missing second mark as well as
    // one at the very start.
    ASSERT_GT(second, 0) << withMarks.toStdString();
    // The selection begins on an earlier part of the template, so Tab has somewhere to go.
    ASSERT_LT(editor().selection().start(), second);

    QTest::keyClick(&editor(), Qt::Key_Tab);
    // An indent would have changed the text. Unchanged text with a moved selection means Tab was
    // used to step to the next mark.
    EXPECT_EQ(editor().text(), withMarks);
    EXPECT_EQ(editor().selection().start(), second);
    // The template's text reached the session like typing does.
    EXPECT_EQ(state().content, withMarks);
}

TEST_F(NoteEditorScreenTest, LineNumbersAreSmallerThanTheTextAndTheirColumnGrowsOnlyPastTwoDigits) {
    runTask(session().startBlankNoteSession());
    const QFont numbers = editor().lineNumberFont();
    EXPECT_EQ(numbers.family(), QStringLiteral("Iosevka"));
    // Sizes in pixels: the editor font size setting (15 unless stored otherwise).
    EXPECT_EQ(editor().font().pixelSize(), NoteEditorFontSize::kDefault);
    EXPECT_EQ(numbers.pixelSize(), 12);

    const int twoDigits = editor().lineNumberColumnWidth();
    EXPECT_GT(twoDigits, 0);
    // The first check reads the computed width, this one the width the column widget really has.
    // Both must agree, here and after the column grows.
    EXPECT_EQ(editor().lineNumberColumn()->width(), twoDigits);
    QTest::keyClicks(&editor(), QStringLiteral("line"));
    // Line 10 fits the column the first line had: the text does not move sideways.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(&editor(), Qt::Key_Return);
    // One line and 12 returns make 13 lines, still two digits.
    EXPECT_EQ(editor().lineNumberColumnWidth(), twoDigits);
    for (int i = 0; i < 90; ++i)
        QTest::keyClick(&editor(), Qt::Key_Return);
    // Another 90 returns make 103 lines, so the numbers need a third digit.
    EXPECT_GT(editor().lineNumberColumnWidth(), twoDigits);
    EXPECT_EQ(editor().lineNumberColumn()->width(), editor().lineNumberColumnWidth());
    // The text starts after the column, not under it.
    EXPECT_GE(editor().viewport()->geometry().left(), editor().lineNumberColumnWidth());
}

TEST_F(NoteEditorScreenTest, QuitSavesTheTextTypedSinceTheLastAutosave) {
    // One hour in milliseconds, far longer than the test runs.
    harness->options.saveDelayMs = 60 * 60 * 1000; // no autosave before the quit
    // Has the notifier built anew so that it takes up the changed delay. This must come before the
    // note is made, because the session used from then on is the new one.
    harness->container->invalidate(noteEditorProvider);
    const QString id = storedNote(QStringLiteral("draft"));
    open(id);
    ASSERT_TRUE(waitUntil([&] { return showsNote(QStringLiteral("draft")); }));
    editor().moveCaretToDocumentEnd();
    QTest::keyClicks(&editor(), QStringLiteral(" done"));
    // Confirms that the typed text is still pending, so the stored result below is the work of
    // persistAll and not of an earlier autosave.
    ASSERT_EQ(state().saveStatus, SaveStatus::unsaved);

    runTask(harness->container->read(desktopEditorExitPersistenceProvider).persistAll());
    EXPECT_EQ(runTask(realCore().noteDetailWithDevice(id, true, "test-host")).content,
              QStringLiteral("draft done"));
}

} // namespace
