/*
 * Sends delete, restore and preview commands to a note editor that runs on a real core, and checks
 * the small helpers for trash state, export names, header titles and match counters. A fixture
 * test stores its notes, opens one in a screen and then either dispatches a command id or calls
 * the delegate directly. Dispatched commands finish later, so tests wait for the effect and read
 * deletion times back from the core. The confirmation is replaced by a callback that records each
 * question in `asked` and replies with `answer`; the real dialog has its own test.
 */
#include "utils/export_file_name.h"
#include "widgets/editor/note_editor_note_commands_delegate.h"

#include "l10n/app_localizations.h"
#include "models/note_trash.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/note_editor_actions.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/editor/note_editor_header_title.h"
#include "widgets/editor/note_editor_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// Owns the harness, whose container holds the providers, and one screen built on that container.
// The screen depends on the container, so it has to be the first to go.
class NoteEditorNoteCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears every setting, so that nothing an earlier test saved shapes the editor in this
        // one.
        QSettings().clear();
        // The core has to run before the harness, which is built on it.
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
        // After a delete or restore the editor goes back to the root location.
        container().overrideWith(routerProvider, [](Ref&) {
            // Static because the configuration keeps only a pointer to the key, and the key has to
            // outlive this callback.
            static NavigatorKey rootKey;
            RouterConfig config;
            config.rootNavigatorKey = &rootKey;
            // Both pages are empty widgets: the tests look at the router's path and page list and
            // not at what a page draws.
            config.routes = {RouteDefinition::page(
                QStringLiteral("/"), QStringLiteral("home"),
                [](const RouteState&) -> QWidget* { return new QWidget; },
                {RouteDefinition::page(QStringLiteral("preview"), QStringLiteral("preview"),
                                       [](const RouteState&) -> QWidget* {
                                           return new QWidget;
                                       })})};
            return std::make_unique<Router>(config);
        });
    }
    void TearDown() override {
        // Screen before harness, because the screen uses the harness's container. Either may
        // already be null when a test tore them down itself, and resetting a null pointer does
        // nothing.
        screen.reset();
        harness.reset();
    }

    // The reference is good only as long as the harness exists; don't use it after
    // `harness.reset()`.
    ProviderContainer& container() { return *harness->container; }
    // Writes the note through the editor session and returns its id. The session moves to the new
    // note, so tests store a second one, "other", to make sure the note under test is not already
    // open when `open` is called.
    QString storedNote(const QString& text) {
        runTask(harness->editor().startBlankNoteSession());
        harness->editor().updateContent(text);
        runTask(harness->editor().saveNow());
        // The id is read after the save has finished and is taken without a check, so the save
        // must have given the note one.
        return *harness->state().noteDetailId;
    }
    // Opens `id` in a desktop editor screen whose confirmations answer `answer`.
    NoteEditorNoteCommandsDelegate& open(const QString& id) {
        // A second `open` in the same test reuses the screen, so the way back to a trashed note
        // goes through the same editor.
        if (!screen) {
            screen = std::make_unique<NoteEditorScreen>(container(), NoteEditorScreen::Options{});
            screen->resize(1000, 700);
            screen->show();
        }
        container().read(openedNoteIdProvider).setState(id);
        // Two things have to catch up with the new id: the session's state and the content widget.
        // A command sent before both agree could meet the previous note.
        EXPECT_TRUE(waitUntil([&] {
            return harness->state().noteDetailId == id &&
                   screen->content()->boundNoteId() == id;
        }));
        // The content hands out a more general type; the cast gives access to `setConfirm` and the
        // handlers the tests call directly.
        auto* commands = dynamic_cast<NoteEditorNoteCommandsDelegate*>(
            screen->content()->noteCommandsDelegate());
        EXPECT_NE(commands, nullptr);
        // Reads `answer` when the question is asked and not when the callback is set, so a test
        // can change its reply after `open`. Each `open` installs this callback again and replaces
        // one the test had set.
        commands->setConfirm([this](QWidget*, bool permanent) {
            asked.append(permanent);
            return answer;
        });
        return *commands;
    }
    // What a menu entry, a shortcut or the palette sends: the command to the active editor.
    void dispatch(const QString& commandId) {
        spin(10); // the editor claims the command slot after its first frame
        // True says only that an editor accepted the command. The work goes on afterwards, so
        // callers wait for its result.
        EXPECT_TRUE(container().read(activeEditorCommandSurfaceProvider)
                        .dispatch(CommandExecuteRequest{commandId, {}}));
    }
    // Asks the core and not the editor's state, so it shows what was really stored. It throws when
    // the note no longer exists; use `storedNoteExists` for that.
    std::optional<QString> storedDeletedAt(const QString& id) {
        return runTask(realCore().noteDetailWithDevice(id, true, "test-host")).deletedAt;
    }
    bool storedNoteExists(const QString& id) {
        // A note counts as gone when reading its detail throws, whatever the exception says.
        try {
            runTask(realCore().noteDetailWithDevice(id, true, "test-host"));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // The arguments of the preview page on top, if it is there.
    std::optional<NotePreviewArgs> shownPreview() {
        const auto& pages = container().read(routerProvider).pages();
        // `last()` needs a list with at least one page.
        if (pages.isEmpty())
            return std::nullopt;
        return Routes::previewArgs(pages.last().state);
    }
    // Declared before `screen`, so that plain member destruction would also take the screen down
    // first.
    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorScreen> screen;
    QList<bool> asked; // the `permanent` flag of each confirmation
    bool answer = true;
};

TEST_F(NoteEditorNoteCommandsTest, DeleteCommandAsksThenTrashesThenDeletesForGood) {
    const QString id = storedNote(QStringLiteral("Groceries\n- milk"));
    storedNote(QStringLiteral("other"));
    open(id);

    // Cancelled: nothing changes.
    answer = false;
    dispatch(QStringLiteral("editor.cmd.delete_note"));
    // There is no event to wait for when nothing should happen, so a fixed pause gives an unwanted
    // delete time to show up.
    spin(50);
    // One question, with `permanent` false because the note is not in the trash yet.
    EXPECT_EQ(asked, QList<bool>{false});
    EXPECT_FALSE(isNoteInTrash(storedDeletedAt(id)));

    // Confirmed: to the trash, back to the root location and a blank note.
    answer = true;
    dispatch(QStringLiteral("editor.cmd.delete_note"));
    ASSERT_TRUE(waitUntil([&] { return isNoteInTrash(storedDeletedAt(id)); }));
    EXPECT_EQ(asked, (QList<bool>{false, false}));
    // An empty id is how the state shows the blank note that replaces the deleted one.
    EXPECT_TRUE(waitUntil([&] { return !harness->state().noteDetailId; }));
    EXPECT_EQ(container().read(routerProvider).path(), QStringLiteral("/"));

    // The trashed note asks for a permanent delete and is never trashed a second time.
    open(id);
    EXPECT_TRUE(waitUntil([&] { return screen->toolsBarTitle() == QStringLiteral("Note deleted"); }));
    // Its title is italic and opens nothing: no drop-down arrow.
    auto* title = screen->findChild<QLabel*>(QStringLiteral("editorToolsBarTitle"));
    auto* arrow = screen->findChild<QLabel*>(QStringLiteral("headerTitleArrow"));
    ASSERT_TRUE(title && arrow);
    EXPECT_TRUE(title->font().italic());
    EXPECT_FALSE(arrow->isVisible());
    // The same command as before; the note's trash state alone turns the question into one about a
    // permanent delete, which adds true to `asked`.
    dispatch(QStringLiteral("editor.cmd.delete_note"));
    ASSERT_TRUE(waitUntil([&] { return !storedNoteExists(id); }));
    EXPECT_EQ(asked, (QList<bool>{false, false, true}));
}

// Puts the reply into `*answer` once the dialog is closed, so the test can go on to find the card
// and press a button in the meantime. The optional must outlive the task. Empty means not answered
// yet, while false is a real answer.
QCoro::Task<void> askDelete(QWidget* context, bool permanent, std::optional<bool>* answer) {
    *answer = co_await NoteEditorNoteCommandsDelegate::showDeleteConfirmDialog(context, permanent);
}

// The delete question is a card inside the editor's window, with the words for where the
// note is; only its Delete answers yes.
TEST(NoteEditorDeleteConfirm, AsksWithACardInsideTheWindow) {
    // For the permanent case only the words "permanently delete" are compared, so its `text` is
    // not matched in full.
    struct Case {
        bool permanent;
        const char* text;
        const char* press;
        bool yes;
    } cases[] = {
        {false, "Are you sure you want to delete this note?", "confirmButton", true},
        {false, "Are you sure you want to delete this note?", "cancelButton", false},
        {true, "Are you sure you want to permanently delete 1 note(s)? This action cannot be undone.",
         "confirmButton", true},
    };
    QWidget window;
    window.resize(900, 700);
    // The question is asked from this child widget, yet the card has to appear in the window
    // around it.
    auto* editor = new QLabel(QStringLiteral("editor"), &window);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.press) + (c.permanent ? " permanent" : ""));
        std::optional<bool> answer;
        // The task is kept in a variable while the card is open, and it is declared after `answer`
        // so that it is destroyed first.
        auto asking = askDelete(editor, c.permanent, &answer);
        QWidget* card = nullptr;
        // Only a visible card counts, since the card of an earlier case may still be among the
        // window's children. `card` is cleared on every try so that no old pointer is left over.
        ASSERT_TRUE(waitUntil([&] {
            card = nullptr;
            for (QWidget* found : window.findChildren<QWidget*>(QStringLiteral("noteDeleteConfirm")))
                if (found->isVisible())
                    card = found;
            return card != nullptr;
        }));
        EXPECT_EQ(card->window(), &window);
        const QString text = card->findChild<QLabel*>(QStringLiteral("modalConfirmText"))->text();
        if (!c.permanent)
            EXPECT_EQ(text, QString::fromUtf8(c.text));
        else
            EXPECT_TRUE(text.contains(QStringLiteral("permanently delete"))) << text.toStdString();
        card->findChild<QPushButton*>(QString::fromLatin1(c.press))->click();
        // Waits for a value and not for true, because Cancel answers false.
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.yes);
    }
}

TEST_F(NoteEditorNoteCommandsTest, RestoreCommandBringsTheNoteBackWithoutAsking) {
    const QString id = storedNote(QStringLiteral("Letters"));
    storedNote(QStringLiteral("other"));
    // Trashes the note through the action itself, past the delegate, so that `asked` is still
    // empty when the restore begins.
    runTask(container().read(noteEditorActionsProvider).deleteAndUnlink(id, false));
    open(id);
    // Without this the wait for a restored note would pass at once and prove nothing.
    ASSERT_TRUE(isNoteInTrash(harness->state().noteDetail->deletedAt));
    dispatch(QStringLiteral("editor.cmd.restore_note"));
    ASSERT_TRUE(waitUntil([&] { return !isNoteInTrash(storedDeletedAt(id)); }));
    EXPECT_TRUE(asked.isEmpty());
    // The restored note stays open and is no longer shown as in the trash.
    EXPECT_TRUE(waitUntil([&] {
        // The detail is checked first because it may be missing for a moment while the note is
        // loaded again.
        return harness->state().noteDetail && !isNoteInTrash(harness->state().noteDetail->deletedAt);
    }));
    EXPECT_EQ(harness->state().noteDetailId, id);
    EXPECT_EQ(harness->state().content, QStringLiteral("Letters"));
    EXPECT_TRUE(waitUntil([&] { return screen->toolsBarTitle() != QStringLiteral("Note deleted"); }));
    EXPECT_FALSE(screen->findChild<QLabel*>(QStringLiteral("editorToolsBarTitle"))->font().italic());
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("headerTitleArrow"))->isVisible());
}

TEST_F(NoteEditorNoteCommandsTest, SecondDeleteWhileOneRunsIsRefused) {
    const QString id = storedNote(QStringLiteral("Twice"));
    storedNote(QStringLiteral("other"));
    NoteEditorNoteCommandsDelegate& commands = open(id);
    // The first flow waits in its confirmation; a second one must not ask again.
    bool nested = false;
    // Replaces the callback from `open` with one that starts the second delete from inside the
    // first one's question.
    commands.setConfirm([&](QWidget*, bool permanent) {
        asked.append(permanent);
        // Limits the nesting to one level: if the second delete did ask, it would get its reply at
        // once and not start a third.
        if (!nested) {
            nested = true;
            EXPECT_TRUE(commands.isBusy());
            // Has to finish while the first delete is still waiting for this callback, so the
            // refusal must return straight away and not queue behind it.
            runTask(commands.handleDeleteCommand(id));
        }
        return true;
    });
    runTask(commands.handleDeleteCommand(id));
    // A single entry: the second delete ended before it reached its question.
    EXPECT_EQ(asked, QList<bool>{false});
    EXPECT_TRUE(isNoteInTrash(storedDeletedAt(id)));
    // Once it ended, the next command runs again.
    EXPECT_FALSE(commands.isBusy());
}

// The window closing in the turn the editor left for the root location: the blank note the
// delete queued for later must not reach the gone container.
TEST_F(NoteEditorNoteCommandsTest, ClosingRightAfterADeleteDropsTheQueuedBlankNote) {
    const QString id = storedNote(QStringLiteral("Short-lived"));
    storedNote(QStringLiteral("other"));
    NoteEditorNoteCommandsDelegate& commands = open(id);
    // Context object for the connection and the queued calls; Qt drops those still pending when it
    // is destroyed at the end of the test.
    QObject guard;
    bool settled = false;
    QObject::connect(
        &container().read(routerProvider), &Router::pagesChanged, &guard,
        [&] {
            // Queued before whatever the delete queues after leaving the page.
            QMetaObject::invokeMethod(
                &guard,
                [&] {
                    // The same order as in `TearDown`, which then finds both pointers null.
                    screen.reset();
                    harness.reset();
                    // Runs after everything queued before the teardown.
                    QTimer::singleShot(0, &guard, [&] { settled = true; });
                },
                Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
    // Held and not run to its end with `runTask`, because the screen and container disappear while
    // the delete is under way.
    auto deleting = commands.handleDeleteCommand(id);
    // `settled` is set by a zero timer started after the teardown, so calls the delete had queued
    // have had their turn by then.
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    // Works without the harness, since the core is reached directly and outlives it.
    EXPECT_TRUE(isNoteInTrash(storedDeletedAt(id)));
}

TEST_F(NoteEditorNoteCommandsTest, CommandsForAnotherOrBlankNoteDoNothing) {
    const QString id = storedNote(QStringLiteral("Mine"));
    const QString other = storedNote(QStringLiteral("Theirs"));
    NoteEditorNoteCommandsDelegate& commands = open(id);
    // The id of a note that isn't open, a null id and one made only of spaces. Each is tried with
    // both commands, and each must end before it asks or changes a note.
    for (const QString& target : {other, QString(), QStringLiteral("   ")}) {
        runTask(commands.handleDeleteCommand(target));
        runTask(commands.handleRestoreCommand(target));
    }
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(isNoteInTrash(storedDeletedAt(id)));
    EXPECT_FALSE(isNoteInTrash(storedDeletedAt(other)));
}

TEST_F(NoteEditorNoteCommandsTest, PreviewOnANarrowWindowShowsTheUnsavedText) {
    const QString id = storedNote(QStringLiteral("Stored text"));
    open(id);
    // Narrowed only after the note is open, followed by a short spin so that the new width has
    // taken effect when the command arrives.
    screen->resize(500, 700);
    spin(10);
    // Changes the session without `saveNow`, and the next statement puts the same text into the
    // visible editor so that the two agree. The stored note was saved as "Stored text".
    harness->editor().updateContent(QStringLiteral("Stored text\nand an edit"));
    screen->content()->commandManager()->editor().setPlainText(
        QStringLiteral("Stored text\nand an edit"));
    dispatch(QStringLiteral("editor.cmd.open_preview"));
    ASSERT_TRUE(waitUntil([&] { return shownPreview().has_value(); }))
        << container().read(routerProvider).location().toStdString();
    const NotePreviewArgs args = *shownPreview();
    // Carries the second line, so the preview got the text being edited and not the saved one.
    EXPECT_EQ(args.content, QStringLiteral("Stored text\nand an edit"));
    EXPECT_EQ(args.noteId, id);
    // Both flags are false: at this width the preview is a page of its own.
    EXPECT_FALSE(args.attachedToEditor);
    EXPECT_FALSE(args.floatingInEditor);
}

// A missing, an empty and an all-space time each mean the note is not in the trash, so a caller
// can pass the optional on without looking inside it.
TEST(NoteTrashTest, OnlyANonBlankDeletionTimeMeansTrashed) {
    EXPECT_FALSE(isNoteInTrash(std::nullopt));
    EXPECT_FALSE(isNoteInTrash(QString()));
    EXPECT_FALSE(isNoteInTrash(QStringLiteral("  ")));
    EXPECT_TRUE(isNoteInTrash(QStringLiteral("2025-01-05T09:03:07Z")));
}

// The PDF is named after the note; an untitled one after the time, every field two digits.
TEST(NoteEditorPdfExportNameTest, TitleElseTheTimeWithEveryFieldPadded) {
    struct Case {
        QString title;
        QDateTime when;
        const char* name;
    };
    // In the first row month, day, hour, minute and second are all single digits, so 9:03:07 on 5
    // January must give 20250105_090307. A title of spaces counts as none. " Trip plan " loses its
    // outer spaces and ignores the time, and in "a/b:c\tq" the slash, the colon and the tab each
    // become one underscore.
    const Case cases[] = {
        {QString(), QDateTime(QDate(2025, 1, 5), QTime(9, 3, 7)), "TulmNote_20250105_090307.pdf"},
        {QStringLiteral("  "), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)),
         "TulmNote_20241231_235959.pdf"},
        {QString(), QDateTime(QDate(2026, 7, 1), QTime(0, 0, 0)), "TulmNote_20260701_000000.pdf"},
        {QStringLiteral(" Trip plan "), QDateTime(QDate(2026, 7, 1), QTime(0, 0, 0)),
         "Trip plan.pdf"},
        {QStringLiteral("a/b:c\tq"), QDateTime(QDate(2026, 7, 1), QTime(0, 0, 0)), "a_b_c_q.pdf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFileName::pdf(c.title, c.when), QString::fromLatin1(c.name));
}

TEST(NoteEditorHeaderTitleTest, TitleFollowsNewDeletedAndLanguage) {
    struct Case {
        bool isNew;
        bool isDeleted;
        const char* language;
        QString expected;
    };
    // New wins over deleted: with both flags set the title is still "New Note".
    const Case cases[] = {
        {true, false, "en", QStringLiteral("New Note")},
        {true, true, "en", QStringLiteral("New Note")},
        {false, true, "en", QStringLiteral("Note deleted")},
        {false, false, "en", QStringLiteral("Edit Note")},
        {true, false, "zh_CN", QStringLiteral("新建笔记")},
        {false, true, "zh_CN", QStringLiteral("笔记已删除")},
        {false, false, "zh_CN", QStringLiteral("编辑笔记")},
    };
    for (const Case& c : cases) {
        // Set before the title is asked for, because the function takes no language and uses the
        // one in force at the call.
        testing_support::ScopedAppLanguage language(QString::fromLatin1(c.language));
        EXPECT_EQ(noteEditorHeaderTitleText(c.isNew, c.isDeleted), c.expected)
            << c.isNew << c.isDeleted << c.expected.toStdString();
    }
}

TEST(NoteEditorHeaderTitleTest, MatchCounterTable) {
    // Twelve default matches are enough, as the expected texts depend only on how many there are.
    const QList<MatchResult> twelve(12, MatchResult{});
    struct Case {
        QList<MatchResult> matches;
        std::optional<int> stateIndex;
        std::optional<int> hostIndex;
        QString expected;
    };
    // Indexes count from zero and the text from one. The host's index goes first: 5 in the state
    // and 0 from the host give "1/12". Without a host index the state's 2 gives "3/12", and with
    // neither the position is "?". With no matches the result is "0/0", even when both indexes are
    // set.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, QStringLiteral("0/0")},
        {{}, 3, 2, QStringLiteral("0/0")},
        {twelve, std::nullopt, std::nullopt, QStringLiteral("?/12")},
        {twelve, 5, 0, QStringLiteral("1/12")},
        {twelve, 2, std::nullopt, QStringLiteral("3/12")},
        {twelve, std::nullopt, 11, QStringLiteral("12/12")},
    };
    for (const Case& c : cases) {
        NoteEditorSearchIndicatorState state;
        state.keyword = QStringLiteral("  milk");
        state.matches = c.matches;
        state.currentMatchIndex = c.stateIndex;
        EXPECT_EQ(formatSearchMatchCounter(state, c.hostIndex), c.expected)
            << c.expected.toStdString();
    }
}

} // namespace
