/*
 * Drives the command palette in a real window with keys, clicks and its host, and checks
 * selection, filtering, focus and the commands that reach the bus. The fixture swaps the
 * application's rows for six fixed ones and records the posted ids. Further tests compare the
 * formatting toolbar with the palette, follow its template buttons, and watch the progress card of
 * slow commands. Much of this finishes after the triggering call has returned, so checks wait for
 * a condition, and a short fixed wait comes before several checks that nothing happened.
 */
#include "widgets/common/command_palette/command_palette_overlay.h"

#include "l10n/app_localizations.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/command_shortcut_providers.h"
#include "providers/locale_notifier.h"
#include "support/test_support.h"
#include "widgets/common/command_palette/command_palette_async_runner.h"
#include "widgets/common/command_palette/command_palette_controller.h"
#include "widgets/command_palette/command_palette_test_support.h"
#include "widgets/common/picker/picker_search_query_history.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_desktop_formatting_toolbar.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/palette/note_editor_palette_host.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include "platform/async_task.h"

#include <QCoroTimer>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

namespace {

using namespace testing_support;
using ui_events::keyClick;

// Takes the duration by value, so the suspended coroutine does not depend on its caller's
// variables.
QCoro::Task<void> sleepFor(int ms) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// The flag is set only once the task has completed; an exception from it would skip that line and
// leave the flag false. The task is moved into this coroutine's frame and lives there while
// suspended, but the flag belongs to the caller and has to outlive it.
QCoro::Task<void> awaitThenMark(QCoro::Task<void> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// Starts the task without blocking, so the caller can keep the event loop turning and wait on the
// flag.
void fireAndForgetForTest(QCoro::Task<void> task, bool& done) {
    fireAndForget(awaitThenMark(std::move(task), &done), QStringLiteral("test"));
}

// Ids and groups are read as Latin-1, the title as UTF-8, so only the title may hold other
// characters.
CommandPaletteEntry entry(const char* id, const char* group, const char* title,
                          bool enabled = true) {
    CommandPaletteEntry e;
    e.commandId = QString::fromLatin1(id);
    e.group = QString::fromLatin1(group);
    e.title = QString::fromUtf8(title);
    e.enabled = enabled;
    return e;
}

// The palette over a window whose bus records every request the palette posts.
class CommandPaletteOverlayTest : public ::testing::Test {
protected:
    // The language is fixed first because titles, group labels and keywords are matched in
    // English. The host comes last, once the rows have settled, so the first opening already sees
    // only the test's rows.
    void SetUp() override {
        w.container.read(localeProvider).setLocale(AppLocale(QStringLiteral("en")));
        w.container.read(commandPaletteBusProvider)
            .registerHandler("recorder", [this](const CommandExecuteRequest& r) {
                // Ids are appended as they arrive, so comparing the whole list also catches a
                // command posted twice.
                posted << r.commandId;
                return true;
            });
        // The palette's own command is registered after two Editor rows but expected second on
        // screen, which tells the sorted order from the order of registration.
        w.container.read(commandPaletteRegistryProvider)
            .registerSource("test", {entry("t.alpha", "core", "Alpha"),
                                     entry("t.bold", "Editor", "Bold"),
                                     entry("t.off", "Editor", "Disabled thing", false),
                                     entry("editor.cmd.toggle_command_palette", "core",
                                           "Command Palette"),
                                     entry("t.find", "Find", "Find & Replace"),
                                     entry("t.save", "Note", "Save note")});
        w.show();
        // Only the test's rows: the application's own go once the root has listed them.
        auto& registry = w.container.read(commandPaletteRegistryProvider);
        // The shortcut table loads in the background; its labels refresh the rows once more.
        ASSERT_TRUE(waitUntil([&] {
            return registry.state().sourceOrder.contains("app") &&
                   w.container.read(commandShortcutBindingsProvider).state().value() != nullptr;
        }));
        // Gives refreshes that are already queued a turn of the event loop before the source is
        // removed.
        QTest::qWait(20);
        registry.unregisterSource("app");
        // The callback puts the focus in the editor; the tests that close the palette wait for
        // exactly that.
        host = new NoteEditorPaletteHost(w.container, w.page, nullptr,
                                         [this] { w.editor->setFocus(); }, w.page);
    }

    // Call this only while the palette is closed, since toggling an open one closes it. A failed
    // assertion here leaves only this helper, and the calling test carries on.
    void open() {
        host->toggle();
        ASSERT_TRUE(waitUntil([&] { return host->isOpen() && field() && field()->hasFocus(); }));
    }
    // Null as long as the host has no overlay, so waits test it before use. It is looked up on
    // each call instead of being kept across openings.
    QLineEdit* field() { return host->overlay() ? host->overlay()->searchField() : nullptr; }
    // Needs an existing overlay, unlike the field lookup, which checks for one.
    QStringList shownIds() {
        QStringList ids;
        for (const auto& row : host->overlay()->filteredRows())
            ids << row.commandId;
        return ids;
    }
    int selected() { return host->controller().selectedIndex(); }
    // Adds to what the field already holds; clear it first to start a new query.
    void type(const QString& text) { QTest::keyClicks(field(), text); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        keyClick(field(), key, modifiers);
    }

    PaletteWindow w;
    NoteEditorPaletteHost* host = nullptr;
    QStringList posted;
};

TEST_F(CommandPaletteOverlayTest, OpensEmptyWithTheFirstRowSelectedAndFiltersAsTheUserTypes) {
    open();
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(selected(), 0);
    // Sorted by group: core, Editor, Find, Note.
    EXPECT_EQ(shownIds(), (QStringList{"t.alpha", "editor.cmd.toggle_command_palette", "t.bold",
                                       "t.off", "t.find", "t.save"}));
    // Moves the selection off the first row, so that the first query below has something to reset.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(selected(), 2);

    struct Case {
        const char* typed;
        QStringList ids;
    } cases[] = {
        {"bo", {"t.bold"}},
        {"  FIND ", {"t.find"}},           // trimmed and lower-cased; the group id matches
        {"note", {"t.save"}},              // the group label leads a Note row's title
        {"editing", {"t.bold", "t.off"}}, // the label of "Editor" is a keyword
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Without clearing, the second query would be typed behind the first, as "bo  FIND ".
        field()->clear();
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(shownIds(), c.ids);
        EXPECT_EQ(selected(), 0); // typing selects the first row
        EXPECT_EQ(host->overlay()->emptyLabel()->isVisible(), c.ids.isEmpty());
    }
    // Enter with nothing shown does nothing and remembers nothing.
    press(Qt::Key_Return);
    // The last case, "zzz", left the list empty, so Enter finds no row to run and the palette
    // stays open.
    EXPECT_TRUE(host->isOpen());
}

TEST_F(CommandPaletteOverlayTest, ArrowsStopAtTheEndsAndHomeEndJump) {
    open();
    press(Qt::Key_Up);
    EXPECT_EQ(selected(), 0);
    press(Qt::Key_End);
    // Six rows are shown, so the last index is 5.
    EXPECT_EQ(selected(), 5);
    press(Qt::Key_Down);
    EXPECT_EQ(selected(), 5);
    press(Qt::Key_Home);
    EXPECT_EQ(selected(), 0);
    // With Ctrl, an arrow jumps to the end of the list as Home and End do: from 0 straight to 5,
    // then back to 0.
    press(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(selected(), 5);
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(selected(), 0);
    // Home and End moved the selection, not the caret of the field.
    EXPECT_EQ(field()->text(), QString());
}

TEST_F(CommandPaletteOverlayTest, EnterClosesFirstThenPostsTheCommandAfterTheNextFrame) {
    open();
    type(QStringLiteral("bold"));
    press(Qt::Key_Return);
    EXPECT_TRUE(posted.isEmpty()); // not yet: the palette closes first
    ASSERT_TRUE(waitUntil([&] { return posted == QStringList{"t.bold"}; }));
    // The second opening below needs this wait: toggling before the palette has closed would not
    // open a new one.
    EXPECT_TRUE(waitUntil([&] { return !host->isOpen(); }));
    EXPECT_FALSE(w.container.read(appModalLayerCoordinatorProvider).state().openSurface);
    EXPECT_TRUE(waitUntil([&] { return w.editor->hasFocus(); }));

    // The query was remembered: Alt+Up in the next opening brings it back, caret at the end.
    open();
    // With Alt, the arrow steps through remembered queries instead of moving the selection.
    press(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field()->text(), QStringLiteral("bold"));
    EXPECT_EQ(field()->cursorPosition(), 4);
    // The recalled text filters the rows just as typed text does.
    EXPECT_EQ(shownIds(), QStringList{"t.bold"});
}

TEST_F(CommandPaletteOverlayTest, ADisabledRowAndThePaletteRowDoNotRunAnything) {
    open();
    type(QStringLiteral("disabled"));
    press(Qt::Key_Return);
    // A command is posted only after a delay, so an immediate check would pass even if one were on
    // its way.
    QTest::qWait(20);
    EXPECT_TRUE(host->isOpen()); // a disabled row neither closes nor runs
    EXPECT_TRUE(posted.isEmpty());
    // Enter on a disabled row still remembers the query, although nothing runs.
    EXPECT_EQ(w.container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::commandPalette))
                  .history(),
              QStringList{"disabled"});

    field()->clear();
    type(QStringLiteral("command palette"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !host->isOpen(); }));
    QTest::qWait(20);
    EXPECT_TRUE(posted.isEmpty()); // running it only closes the palette
}

TEST_F(CommandPaletteOverlayTest, EscapeClosesAndGivesTheFocusBack) {
    // Focus starts in the editor, so the check after Escape shows it coming back from the search
    // field.
    w.editor->setFocus();
    QApplication::processEvents();
    open();
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !host->isOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return w.editor->hasFocus(); }));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(CommandPaletteOverlayTest, ToggleClosesAnOpenPaletteAndANarrowWindowNeverOpensIt) {
    open();
    host->toggle();
    ASSERT_TRUE(waitUntil([&] { return !host->isOpen(); }));
    // A width of 599 counts as narrow here, so the toggle leaves the palette closed.
    w.window->resize(599, 600);
    QApplication::processEvents();
    host->toggle();
    QTest::qWait(20);
    EXPECT_FALSE(host->isOpen());
}

TEST_F(CommandPaletteOverlayTest, RowsThatShrinkBelowTheSelectionMoveItToTheLastRow) {
    open();
    press(Qt::Key_End);
    ASSERT_EQ(selected(), 5);
    // Registering under the same source name replaces the six rows with two. The selected index 5
    // is then past the end and moves to 1, the last valid one.
    w.container.read(commandPaletteRegistryProvider)
        .registerSource("test", {entry("t.alpha", "core", "Alpha"), entry("t.bold", "Editor", "Bold")});
    EXPECT_TRUE(waitUntil([&] { return shownIds().size() == 2 && selected() == 1; }));
}

TEST_F(CommandPaletteOverlayTest, ClickingARowRunsIt) {
    open();
    QListView* list = host->overlay()->list();
    // Index 2 is the third row shown, after "Alpha" and the palette's own command.
    const QRect second = list->visualRect(list->model()->index(2, 0)); // Bold
    // The row's rectangle is in viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    ui_events::mouseClick(list->viewport(), second.center());
    EXPECT_TRUE(waitUntil([&] { return posted == QStringList{"t.bold"}; }));
}

// The chord and the root: Ctrl+Shift+P toggles the palette of the screen that hosts it.
TEST_F(CommandPaletteOverlayTest, ThePaletteChordOpensAndClosesThePalette) {
    // The chord needs both a registered palette host and the loaded shortcut table, and neither is
    // there at once.
    ASSERT_TRUE(waitUntil([&] {
        return w.container.read(commandPaletteHostProvider).state() != nullptr &&
               w.container.read(commandShortcutBindingsProvider).state().value() != nullptr;
    }));
    w.editor->setFocus();
    QApplication::processEvents();
    QTest::keyClick(w.editor, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return host->isOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return field() && field()->hasFocus(); }));
    // This time the chord goes to the search field, which holds the focus now, so it has to work
    // from there as well as from the editor.
    QTest::keyClick(field(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return !host->isOpen(); }));
}

// The same command from the toolbar and from the palette changes the text the same way.
TEST(FormattingToolbar, ButtonsRunTheSameCommandAsThePalette) {
    startRealCore();
    PaletteWindow w;
    w.container.read(localeProvider).setLocale(AppLocale(QStringLiteral("en")));
    w.show();
    auto attachment = std::make_unique<NoteEditorPaletteAttachment>(w.container, w.page,
                                                                    *w.commands, nullptr, true);
    NoteEditorDesktopFormattingToolbar* toolbar = attachment->toolbar();
    w.page->layout()->addWidget(toolbar);
    toolbar->show();
    ASSERT_TRUE(waitUntil([&] { return attachment->delegate().activeSlotId().has_value(); }));
    ASSERT_EQ(toolbar->formatButtons().size(), 13);
    EXPECT_FALSE(toolbar->divider()->isVisible()); // plain text: no context tools

    // Both helpers start from "word" with all four characters selected, so their results can be
    // compared directly. A button is found by its object name, which equals the command id.
    auto fromToolbar = [&](const char* id) {
        w.editor->loadText(QStringLiteral("word"));
        w.editor->setSelection({0, 4});
        w.editor->setFocus();
        QApplication::processEvents();
        auto* button = toolbar->findChild<QToolButton*>(QString::fromLatin1(id));
        // A fatal assertion needs a function returning void, and this lambda returns the text;
        // hence the plain check followed by a guard.
        EXPECT_NE(button, nullptr) << id;
        if (button)
            button->click();
        EXPECT_TRUE(w.editor->hasFocus()); // the button never takes the focus
        return w.editor->text();
    };
    auto fromPalette = [&](const char* query) {
        w.editor->loadText(QStringLiteral("word"));
        w.editor->setSelection({0, 4});
        attachment->paletteHost()->toggle();
        EXPECT_TRUE(waitUntil([&] {
            auto* overlay = attachment->paletteHost()->overlay();
            return overlay && overlay->searchField()->hasFocus();
        }));
        auto* field = attachment->paletteHost()->overlay()->searchField();
        QTest::keyClicks(field, QString::fromLatin1(query));
        keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return !attachment->paletteHost()->isOpen(); }));
        // The command runs after the palette has closed, so the text is awaited separately. A
        // command that left "word" unchanged would fail here.
        EXPECT_TRUE(waitUntil([&] { return w.editor->text() != QStringLiteral("word"); }));
        return w.editor->text();
    };
    const QString bold = fromToolbar("editor.cmd.bold");
    // Without this check, two routes that both did nothing would compare as equal.
    EXPECT_NE(bold, QStringLiteral("word"));
    EXPECT_EQ(fromPalette("bold"), bold);
    const QString strike = fromToolbar("editor.cmd.strikethrough");
    // Shows that the two commands give different text, so a query that ran bold by mistake could
    // not pass below.
    EXPECT_NE(strike, bold);
    EXPECT_EQ(fromPalette("strikethrough"), strike);
    // Released while the window, editor and commands it was built with still exist.
    attachment.reset();
}

TEST(FormattingToolbar, TemplateToolsShowWhileMarksRemainAndFadeWhenNoMoveIsPossible) {
    PaletteWindow w;
    w.show();
    QStringList sent;
    // The callback records the id instead of running the command, so the checks see what a click
    // sends. The list is declared before the toolbar and outlives it.
    NoteEditorDesktopFormattingToolbar toolbar([&sent](const QString& id) { sent << id; },
                                               *w.commands);
    toolbar.show();
    EXPECT_TRUE(toolbar.templateRemoveButton()->isHidden());
    w.editor->loadText(QStringLiteral("a‹1›b‹2:x›c"));
    // The text holds two marks, and the caret is placed before the first; the check below confirms
    // that a template session is active.
    w.editor->setSelection(LinearSelection::caret(0));
    QApplication::processEvents();
    ASSERT_TRUE(w.templates->session().isActive());
    EXPECT_FALSE(toolbar.templateRemoveButton()->isHidden());
    EXPECT_FALSE(toolbar.divider()->isHidden());
    // Compared with the command's own answer instead of a fixed value, so the button has to agree
    // with it whichever way it falls.
    EXPECT_EQ(toolbar.templateNextButton()->isEnabled(), w.commands->canTemplateNext());
    toolbar.templateRemoveButton()->click();
    EXPECT_EQ(sent, QStringList{"editor.cmd.template_remove"});
    toolbar.formatButtons().first()->click();
    EXPECT_EQ(sent.last(), QStringLiteral("editor.cmd.bold"));
}

TEST(CommandPaletteAsyncRunner, TheProgressCardShowsOnlyForSlowCommands) {
    PaletteWindow w;
    w.show();
    // Looks the card up by object name below the window, so it reports whether the card exists,
    // not whether it is visible.
    auto cardShown = [&] {
        return w.window->findChild<QWidget*>(CommandPaletteAsyncRunner::kProgressCardName) != nullptr;
    };
    struct Case {
        int durationMs;
        // The two durations lie on either side of the card's delay: 50 ms ends before it appears,
        // 700 ms outlasts it.
        bool card;
    } cases[] = {{50, false}, {700, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.durationMs);
        bool done = false;
        bool sawCard = false;
        QTimer poll;
        // The result is latched, because the card may be gone again by the time the command
        // reports done. Polling every 10 ms catches it while it is up.
        QObject::connect(&poll, &QTimer::timeout, [&] { sawCard = sawCard || cardShown(); });
        poll.start(10);
        // Copied so that the task holds its own number and no reference to the loop's case.
        const int duration = c.durationMs;
        fireAndForgetForTest(CommandPaletteAsyncRunner::runWithDelayedProgress(
                                 w.page, [duration]() -> QCoro::Task<void> {
                                     return sleepFor(duration);
                                 }),
                             done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(sawCard, c.card);
        // The card may go a little after the command ends, and the next case has to start without
        // one.
        EXPECT_TRUE(waitUntil([&] { return !cardShown(); }));
    }
}

} // namespace
