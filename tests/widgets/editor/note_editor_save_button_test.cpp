/*
 * Covers the editor's save button: its look while a note is unsaved, saving and saved, and the
 * menu of further actions it offers. Most tests host the button alone, with a callback that just
 * records command ids, and drive it through the harness's note state. The last one builds the
 * whole screen, connects the command bus to the active editor and takes a note through delete,
 * restore and permanent delete, asking the core for the result after each step. Menu entries carry
 * their command id as action data, which is how the built menus are matched to the expected lists.
 */
#include "widgets/editor/note_editor_save_button.h"

#include "core_bridge_generated.h"
#include "models/note_trash.h"
#include "platform/async_task.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/note_editor_actions.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "services/settings/app_links_config.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/editor/note_editor_content.h"
#include "widgets/editor/note_editor_note_commands_delegate.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/editor/palette/note_editor_builtin_commands.h"

#include <QKeySequence>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// The menu's first entries, in order, whichever note is open. The cases below add a tail for what
// depends on the note.
const QStringList kGeneral{
    QStringLiteral("editor.cmd.open_preview"), QStringLiteral("editor.cmd.open_pdf_export"),
    QStringLiteral("editor.cmd.adjust_editor_font_size"), QStringLiteral("editor.cmd.find_replace"),
    QStringLiteral("editor.cmd.open_help")};

class NoteEditorSaveButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
    }
    // The screen and the host go before the harness, because the widgets in them work on its
    // container.
    void TearDown() override {
        screen.reset();
        host.reset();
        harness.reset();
    }
    ProviderContainer& container() { return *harness->container; }
    // Makes a button alone in a shown host. The host owns it as its Qt parent, so the raw pointer
    // is valid until host is reset or build() runs again. The host has to be shown because
    // isVisible() is false for a child of a hidden parent.
    NoteEditorSaveButton& build() {
        host = std::make_unique<QWidget>();
        button = new NoteEditorSaveButton(container(), [this](const QString& id) { sent << id; },
                                          host.get());
        host->show();
        return *button;
    }
    // Writes a note through the editor and returns its id; the note stays loaded afterwards. The
    // id is read without a check, so the text must be one that a save really stores.
    QString storedNote(const QString& text) {
        runTask(harness->editor().startBlankNoteSession());
        harness->editor().updateContent(text);
        runTask(harness->editor().saveNow());
        return *harness->state().noteDetailId;
    }

    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<QWidget> host;
    NoteEditorSaveButton* button = nullptr;
    std::unique_ptr<NoteEditorScreen> screen;
    // Command ids the button handed over, in order. Nothing carries them out, so a click on Save
    // leaves the note unsaved.
    QStringList sent;
};

TEST_F(NoteEditorSaveButtonTest, FollowsUnsavedSavingAndSavedWithoutFlashingTheIndicator) {
    runTask(harness->editor().startBlankNoteSession());
    build();
    // A blank new note has nothing to save and no menu.
    EXPECT_FALSE(button->isVisible());

    harness->editor().updateContent(QStringLiteral("Draft"));
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(button->displayedStatus(), SaveStatus::unsaved);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Save"));
    button->click();
    EXPECT_EQ(sent, QStringList{QStringLiteral("editor.cmd.save_note")});

    // A save shorter than 180 ms keeps the previous look, disabled, and never shows the
    // indicator.
    auto save = harness->editor().saveNow();
    // saveNow() has run up to its first suspension by the time it returns, so the state already
    // says saving while the task is held here unfinished.
    ASSERT_EQ(harness->state().saveStatus, SaveStatus::saving);
    EXPECT_EQ(button->displayedStatus(), SaveStatus::unsaved);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Saving..."));
    EXPECT_FALSE(button->isEnabled());
    // Qt ignores click() on a disabled button, so sent keeps its one entry and no second save is
    // asked for.
    button->click();
    EXPECT_EQ(sent.size(), 1);
    runTask(std::move(save));
    EXPECT_FALSE(button->isSavingIndicatorVisible());
    EXPECT_EQ(button->displayedStatus(), SaveStatus::saved);
    EXPECT_EQ(button->toolTip(), QStringLiteral("More Actions"));
    EXPECT_TRUE(button->isEnabled());
    // Waits past the indicator's delay, to prove that nothing started by the short save shows the
    // indicator after it has ended.
    spin(NoteEditorSaveButton::kSavingIndicatorDelayMs + 50);
    EXPECT_FALSE(button->isSavingIndicatorVisible());
}

TEST_F(NoteEditorSaveButtonTest, MenuEntriesFollowTheOpenedNoteAndItsTrashState) {
    const QString id = storedNote(QStringLiteral("Plans"));
    build();
    // The cases run in order and build on each other: the third one trashes the note that the
    // second opened. A "-" in the tail stands for a separator.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList tail;
    };
    const Case cases[] = {
        {"no opened note", [&] { container().read(openedNoteIdProvider).setState(std::nullopt); },
         {}},
        {"normal note",
         [&] { container().read(openedNoteIdProvider).setState(id); },
         {QStringLiteral("-"), QStringLiteral("editor.cmd.delete_note")}},
        {"trashed note",
         [&] {
             // The note goes to the trash but stays stored, so it can be loaded again, now with
             // its deletion time. That is what puts Restore in front of the delete entry.
             runTask(container().read(noteEditorActionsProvider).deleteAndUnlink(id, false));
             runTask(harness->editor().startBlankNoteSession());
             runTask(harness->editor().loadNote(id));
             container().read(openedNoteIdProvider).setState(id);
         },
         {QStringLiteral("-"), QStringLiteral("editor.cmd.restore_note"),
          QStringLiteral("editor.cmd.delete_note")}},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(button->moreActionCommandIds(), kGeneral + c.tail) << c.name;
        // The id list and the built menu are held against the same expectation, so the two cannot
        // drift apart.
        QMenu* menu = button->buildMoreActionsMenu();
        QStringList ids;
        for (QAction* action : menu->actions())
            ids << (action->isSeparator() ? QStringLiteral("-") : action->data().toString());
        EXPECT_EQ(ids, kGeneral + c.tail) << c.name;
    }
}

// A build without a documentation address has no Help to open: the menu entry and the palette
// row are disabled and say why, instead of opening a made-up address.
TEST_F(NoteEditorSaveButtonTest, HelpIsDisabledWithItsReasonWithoutADocumentationAddress) {
    // The rest has a meaning only in a build without an address, so a build that names one stops
    // here.
    ASSERT_TRUE(AppLinksConfig::documentationUrl().isEmpty()) << "the tests build names none";
    const QString reason = AppLinksConfig::helpUnavailableReason();
    const QString id = storedNote(QStringLiteral("Plans"));
    container().read(openedNoteIdProvider).setState(id);
    build();
    QMenu* menu = button->buildMoreActionsMenu();
    QAction* help = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == QLatin1String("editor.cmd.open_help"))
            help = action;
        else if (!action->isSeparator())
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->isEnabled());
    EXPECT_EQ(help->toolTip(), reason);
    // QMenu shows no tooltips for its actions unless told to, and without them the reason could
    // not be read.
    EXPECT_TRUE(menu->toolTipsVisible());

    int helpRows = 0;
    // The palette rows are built apart from the menu, here from an empty context, and must give
    // the same reason.
    for (const CommandPaletteEntry& entry :
         buildNoteEditorBuiltinCommandPaletteEntries(NoteEditorBuiltinCommandContext{}, {})) {
        if (entry.commandId != QLatin1String("editor.cmd.open_help"))
            continue;
        ++helpRows;
        EXPECT_FALSE(entry.enabled);
        EXPECT_EQ(entry.disabledReason, reason);
    }
    // Without this count the loop would also pass if there were no Help row at all.
    EXPECT_EQ(helpRows, 1);
}

// "PDF & Print" read "PDF _Print": an "&" in a menu item marks a shortcut unless doubled.
TEST_F(NoteEditorSaveButtonTest, MenuItemsShowTheirAmpersandsAsWritten) {
    build();
    for (const char* language : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(language);
        testing_support::ScopedAppLanguage shown(QString::fromLatin1(language));
        // Built while the language is switched, so that its texts are the ones of this pass.
        QMenu* menu = button->buildMoreActionsMenu();
        QStringList shownTexts;
        for (QAction* action : menu->actions()) {
            // mnemonic() is empty when the ampersand is doubled and gives a shortcut when it
            // stands single.
            EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty())
                << action->text().toStdString();
            // Folding the doubled sign gives the text as the user sees it: "PDF && Print" becomes
            // "PDF & Print".
            shownTexts << action->text().replace(QLatin1String("&&"), QLatin1String("&"));
        }
        EXPECT_TRUE(shownTexts.contains(QString(language) == QLatin1String("zh_CN")
                                            ? QStringLiteral("PDF & 打印")
                                            : QStringLiteral("PDF & Print")))
            << shownTexts.join(u'|').toStdString();
    }
}

TEST_F(NoteEditorSaveButtonTest, DeleteAndRestoreFromTheMoreActionsMenuOfTheEditorScreen) {
    // A router with one empty page takes the place of the application's own. The key is static
    // because the config holds its address, which has to stay valid as long as the router.
    container().overrideWith(routerProvider, [](Ref&) {
        static NavigatorKey rootKey;
        RouterConfig config;
        config.rootNavigatorKey = &rootKey;
        config.routes = {RouteDefinition::page(
            QStringLiteral("/"), QStringLiteral("home"),
            [](const RouteState&) -> QWidget* { return new QWidget; })};
        return std::make_unique<Router>(config);
    });
    // The application hands bus commands to the active editor.
    auto& bus = container().read(commandPaletteBusProvider);
    bus.registerHandler(QStringLiteral("test-editor"), [this](const CommandExecuteRequest& r) {
        return container().read(activeEditorCommandSurfaceProvider).dispatch(r);
    });
    const QString id = storedNote(QStringLiteral("Trip"));
    // A second note takes the editor, so "Trip" is not the loaded one when the steps begin.
    storedNote(QStringLiteral("other"));
    screen = std::make_unique<NoteEditorScreen>(container(), NoteEditorScreen::Options{});
    screen->resize(1000, 700);
    screen->show();
    QList<bool> asked;
    // Opens the note, waits until the store, the content and the button agree on it, and sets the
    // answer to the confirmation. inTrash is the state the note must be found in. A failing ASSERT
    // returns from this lambda alone, and it needs a function without a result, so nothing is
    // returned.
    auto openAndConfirm = [&](bool inTrash, bool stillOpen = false) {
        // A delete ends in a blank note and the note is opened again; a restored note stays
        // open, editable again.
        if (!stillOpen) {
            ASSERT_TRUE(waitUntil([&] { return !harness->state().noteDetailId; }));
            container().read(openedNoteIdProvider).setState(id);
        }
        // All of these have to hold at once, since the store may name the note before the content
        // has bound it or the button has settled.
        ASSERT_TRUE(waitUntil([&] {
            const auto& detail = harness->state().noteDetail;
            return detail && harness->state().noteDetailId == id &&
                   isNoteInTrash(detail->deletedAt) == inTrash &&
                   screen->content()->boundNoteId() == id &&
                   screen->saveButton()->displayedStatus() == SaveStatus::saved;
        })) << harness->state().noteDetailId.value_or("none").toStdString() << " "
            << screen->content()->boundNoteId().value_or("none").toStdString() << " "
            << int(screen->saveButton()->displayedStatus());
        auto* commands = dynamic_cast<NoteEditorNoteCommandsDelegate*>(
            screen->content()->noteCommandsDelegate());
        ASSERT_NE(commands, nullptr);
        // The store may show the last step done before its delegate finished its follow-up; a
        // command chosen while it is busy is refused.
        ASSERT_TRUE(waitUntil([&] { return !commands->isBusy(); }));
        // Answers yes in place of the user and records which kind of delete was asked about.
        commands->setConfirm([&](QWidget*, bool permanent) {
            asked << permanent;
            return true;
        });
        spin(10);
    };
    // Chooses an entry by its visible English text. The menu is built anew each time so that it
    // fits the note's present state, and a text that is not there counts as a failure instead of
    // being passed over.
    auto choose = [&](const QString& text) {
        QMenu* menu = screen->saveButton()->buildMoreActionsMenu();
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action->trigger();
        ADD_FAILURE() << "no entry " << text.toStdString();
    };
    // Asks the core itself and not the editor's state, so a step counts once it is stored. The
    // call throws when the note is gone, which the last step relies on.
    auto deletedAt = [&] {
        return runTask(realCore().noteDetailWithDevice(id, true, "test-host")).deletedAt;
    };

    // openAndConfirm() first waits until no note is loaded, and a blank session brings that about.
    runTask(harness->editor().startBlankNoteSession());
    openAndConfirm(false);
    choose(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return isNoteInTrash(deletedAt()); }));

    openAndConfirm(true);
    choose(QStringLiteral("Restore"));
    ASSERT_TRUE(waitUntil([&] { return !isNoteInTrash(deletedAt()); }));

    openAndConfirm(false, true);
    choose(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return isNoteInTrash(deletedAt()); }));
    openAndConfirm(true);
    choose(QStringLiteral("Delete permanently"));
    // A permanent delete shows in the lookup failing; as long as the core still answers, the wait
    // goes on.
    ASSERT_TRUE(waitUntil([&] {
        try {
            deletedAt();
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }));
    // Four commands lead to three questions: false for each of the two moves to the trash, true
    // for the permanent delete, and none for Restore.
    EXPECT_EQ(asked, (QList<bool>{false, false, true}));
}

} // namespace
