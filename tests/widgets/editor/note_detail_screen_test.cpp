#include "widgets/editor/note_detail_screen.h"
#include "widgets/editor/note_editor_header_title.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include "platform/logger.h"
#include "platform/router.h"
#include "platform/router_view.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/editor_state_notifier.h"
#include "providers/note_editor_actions.h"
#include "providers/note_list_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "services/last_editor_session_manager.h"
#include "support/core_bootstrap.h"
#include "support/quiet_home_launch.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/home/home_screen.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_save_button.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/note_list/note_list_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// The home page and the note page as the application's route table has them.
// Widgets of classes without their own meta-object cannot be found by findChild's cast.
// Only shown ones: a page that was left is hidden at once and deleted later.
template <typename T> T* findWidget(QWidget* root) {
    if (!root)
        return nullptr;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

RouterConfig noteRoutes(ProviderContainer& container) {
    static NavigatorKey rootKey;
    ProviderContainer* owner = &container;
    RouterConfig config;
    config.rootNavigatorKey = &rootKey;
    config.routes = {RouteDefinition::page(
        QStringLiteral("/"), QStringLiteral("home"),
        [owner](const RouteState&) -> QWidget* { return new HomeScreen(*owner, testing_support::quietHomeLaunch()); },
        {RouteDefinition::page(
            QStringLiteral("note/:noteId"), QStringLiteral("noteDetail"),
            [owner](const RouteState& state) -> QWidget* {
                const QString id = state.pathParameters.value(QStringLiteral("noteId"));
                if (id == QLatin1String("new"))
                    return new NoteDetailScreen(*owner, std::nullopt,
                                                QStringLiteral("new_note"), state.pageKey);
                return new NoteDetailScreen(*owner, id, Routes::noteOpenReason(state),
                                            state.pageKey);
            })})};
    return config;
}

class NoteDetailScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        documents = startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
        setCoreBootstrap(container(), CoreLibraryBootstrapState::ready(documents));
        container().overrideWith(routerProvider, [](Ref& ref) {
            return std::make_unique<Router>(noteRoutes(ref.container()));
        });
        // Without analytics running, each tracked event is logged as skipped.
        appLog().setObserver([this](LogLevel, const QString& line) {
            if (line.startsWith(QStringLiteral("SKIP event name=")))
                events << line.mid(5);
        });
    }
    void TearDown() override {
        appLog().setObserver({});
        view.reset();
        harness.reset();
    }

    ProviderContainer& container() { return *harness->container; }
    Router& router() { return container().read(routerProvider); }
    void showAt(int width) {
        view = std::make_unique<RouterView>(router());
        view->resize(width, 700);
        view->show();
        spin(20);
    }
    QString createNote(const QString& text) {
        return runTask(realCore().noteCreate(QString(), text, std::nullopt, {},
                                             QStringLiteral("{}"), QStringLiteral("test-device")))
            .id;
    }
    HomeScreen* home() { return findWidget<HomeScreen>(view.get()); }
    NoteDetailScreen* page() { return findWidget<NoteDetailScreen>(view.get()); }
    NoteBodyEditor* editor() {
        return page() && page()->editorScreen() ? page()->editorScreen()->editor() : nullptr;
    }
    bool pageShows(const QString& text) {
        return page() && !page()->isLoading() && editor() && editor()->isVisible() &&
               editor()->text() == text;
    }
    NoteListView* list() { return findWidget<NoteListView>(home()); }
    QStringList listTitles() {
        QStringList titles;
        NoteListModel* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            titles << model->index(row).data(Qt::DisplayRole).toString() + QLatin1Char('|') +
                          model->index(row).data(NoteListModel::idRole).toString();
        return titles;
    }
    QString stored(const QString& id) {
        return runTask(realCore().noteDetailWithDevice(id, true, "test-host")).content;
    }
    void typeAtEnd(const QString& text) {
        editor()->setFocus();
        editor()->moveCaretToDocumentEnd();
        QTest::keyClicks(editor(), text);
    }

    QString documents;
    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<RouterView> view;
    QStringList events;
};

TEST_F(NoteDetailScreenTest, TappedNoteOpensOnItsPageAndBackSavesItAndReturnsToTheList) {
    const QString id = createNote(QStringLiteral("# Shopping\nmilk"));
    harness->options.saveDelayMs = 60 * 60 * 1000; // only leaving saves
    container().invalidate(noteEditorProvider);
    showAt(500);
    ASSERT_TRUE(waitUntil([&] { return list() && list()->model()->rowCount() == 1; }));

    // A tap on the row in the narrow list pushes the note's page.
    QListView* rows = list()->listView();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      rows->visualRect(list()->model()->index(0)).center());
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("# Shopping\nmilk")); }));
    EXPECT_EQ(router().path(), QStringLiteral("/note/") + id);
    ASSERT_TRUE(harness->state().noteDetail);
    EXPECT_EQ(page()->title(), QStringLiteral("Edit Note"));
    EXPECT_TRUE(page()->saveButton()->isVisible());
    EXPECT_EQ(page()->saveButton()->toolTip(), QStringLiteral("More Actions"));
    EXPECT_TRUE(page()->backButton()->isVisible());
    EXPECT_TRUE(page()->propertiesButton()->isVisible());
    EXPECT_FALSE(page()->editorScreen()->toolsBar()->isVisible());
    EXPECT_TRUE(events.contains(QStringLiteral("event name=note_open data={source=list}")))
        << events.join('\n').toStdString();
    EXPECT_EQ(runTask(LastEditorSessionManager().load())->noteId, id);
    ASSERT_TRUE(page()->uiRestoreRequest());
    EXPECT_EQ(page()->uiRestoreRequest()->noteId, id);
    EXPECT_EQ(page()->uiRestoreRequest()->generation, 1);

    typeAtEnd(QStringLiteral(" and eggs"));
    page()->backButton()->click();
    ASSERT_TRUE(waitUntil([&] { return router().path() == QStringLiteral("/") && !page(); }));
    EXPECT_TRUE(waitUntil([&] { return stored(id) == QStringLiteral("# Shopping\nmilk and eggs"); }));
    // Left for the list: the next launch does not resume it.
    EXPECT_TRUE(waitUntil([&] { return !runTask(LastEditorSessionManager().load()); }));
    // The list shows the note as it was left.
    const auto row = [&] {
        return list()->model()->index(0).data(NoteListModel::noteRole).value<NoteItem>();
    };
    EXPECT_TRUE(waitUntil([&] {
        return list()->model()->rowCount() == 1 &&
               (row().summary + row().title).contains(QStringLiteral("eggs"));
    })) << row().title.toStdString() << " / " << row().summary.toStdString();
}

TEST_F(NoteDetailScreenTest, NewNotePageStartsBlankAndLeavingStoresWhatWasTyped) {
    harness->options.saveDelayMs = 60 * 60 * 1000;
    container().invalidate(noteEditorProvider);
    runTask(LastEditorSessionManager().setLastEditor(QStringLiteral("old")));
    showAt(500);
    auto* newNote = home()->findChild<QToolButton*>(QStringLiteral("homeNewNoteButton"));
    ASSERT_TRUE(waitUntil([&] { return newNote->isVisible(); }));
    newNote->click();
    ASSERT_TRUE(waitUntil([&] { return pageShows(QString()); }));
    EXPECT_EQ(router().path(), QStringLiteral("/note/new"));
    EXPECT_EQ(page()->title(), QStringLiteral("New Note"));
    EXPECT_FALSE(page()->saveButton()->isVisible()); // nothing to save yet
    EXPECT_FALSE(page()->noteId());
    EXPECT_TRUE(events.contains(QStringLiteral("event name=note_create data={source=new}")))
        << events.join('\n').toStdString();
    EXPECT_FALSE(runTask(LastEditorSessionManager().load()));

    // Typing reaches the blank note without a click into it first.
    EXPECT_TRUE(editor()->hasFocus());
    typeAtEnd(QStringLiteral("Plans"));
    QTest::keyClick(editor(), Qt::Key_Return);
    QTest::keyClicks(editor(), QStringLiteral("- call Ann"));
    // The back shortcut goes the same way as the button.
    QTest::keyClick(editor(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return router().path() == QStringLiteral("/"); }));
    ASSERT_TRUE(waitUntil([&] { return list() && list()->model()->rowCount() == 1; }));
    const QString id = list()->model()->index(0).data(NoteListModel::idRole).toString();
    EXPECT_EQ(stored(id), QStringLiteral("Plans\n- call Ann"));
    EXPECT_TRUE(listTitles().first().startsWith(QStringLiteral("Plans")))
        << listTitles().join(',').toStdString();
}

TEST_F(NoteDetailScreenTest, BackWithThePropertiesDrawerOpenClosesTheDrawerAndKeepsThePage) {
    // Registered first, so it sees every command before the editor's handler takes it.
    QStringList dispatched;
    container().read(commandPaletteBusProvider)
        .registerHandler(QStringLiteral("test"), [&](const CommandExecuteRequest& request) {
            dispatched << request.commandId;
            return false;
        });
    const QString id = createNote(QStringLiteral("kept"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(id);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("kept")); }));

    container().read(page()->editorStateProvider()).setPropertiesDrawerOpen(true);
    EXPECT_FALSE(page()->requestPop());
    spin(20);
    EXPECT_TRUE(page());
    EXPECT_EQ(router().path(), QStringLiteral("/note/") + id);
    ASSERT_FALSE(dispatched.isEmpty());
    EXPECT_EQ(dispatched.last(), QStringLiteral("editor.cmd.toggle_properties_drawer"));

    container().read(page()->editorStateProvider()).setPropertiesDrawerOpen(false);
    EXPECT_TRUE(page()->requestPop());
    EXPECT_TRUE(waitUntil([&] { return router().path() == QStringLiteral("/") && !page(); }));
}

TEST_F(NoteDetailScreenTest, LeavingForTheListSavesTheTypedTextAndForgetsTheResumedNote) {
    harness->options.saveDelayMs = 60 * 60 * 1000;
    const QString id = createNote(QStringLiteral("typed"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(id);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("typed")); }));
    ASSERT_EQ(runTask(LastEditorSessionManager().load())->noteId, id);
    typeAtEnd(QStringLiteral(" here"));
    ASSERT_EQ(container().read(noteEditorProvider).state().saveStatus, SaveStatus::unsaved);

    ASSERT_TRUE(page()->requestPop());
    ASSERT_TRUE(waitUntil([&] { return router().path() == QStringLiteral("/"); }));
    EXPECT_TRUE(waitUntil([&] { return stored(id) == QStringLiteral("typed here"); }))
        << stored(id).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !runTask(LastEditorSessionManager().load()); }))
        << "the next start opens the list, not this note";
}

TEST_F(NoteDetailScreenTest, TheTitleOpensTheRecentNotesExceptForANoteInTheTrash) {
    QStringList dispatched;
    container()
        .read(commandPaletteBusProvider)
        .registerHandler(QStringLiteral("test"), [&](const CommandExecuteRequest& request) {
            dispatched << request.commandId;
            return false;
        });
    const QString kept = createNote(QStringLiteral("kept"));
    const QString trashed = createNote(QStringLiteral("trashed"));
    runTask(container().read(noteEditorActionsProvider).deleteAndUnlink(trashed, false));
    showAt(500);
    const struct {
        QString id;
        QString text;
        bool opens;
    } cases[] = {{kept, QStringLiteral("kept"), true}, {trashed, QStringLiteral("trashed"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        router().go(Routes::home());
        ASSERT_TRUE(waitUntil([&] { return !page(); }));
        const AppRoute route = Routes::noteDetail(c.id);
        router().push(route.location, route.extra);
        ASSERT_TRUE(waitUntil([&] { return pageShows(c.text); }));
        auto* title = page()->appBar()->findChild<QLabel*>(QStringLiteral("routePageAppBarTitle"));
        ASSERT_NE(title, nullptr);
        dispatched.clear();
        QTest::mouseClick(title, Qt::LeftButton);
        EXPECT_EQ(dispatched.contains(QStringLiteral("editor.cmd.open_recent_notes")), c.opens)
            << dispatched.join(',').toStdString();
    }
}

// A find session with a keyword takes the title's place; its buttons send the find commands.
TEST_F(NoteDetailScreenTest, FindSessionShowsItsKeywordAndCounterInPlaceOfTheTitle) {
    QStringList dispatched;
    container()
        .read(commandPaletteBusProvider)
        .registerHandler(QStringLiteral("test"), [&](const CommandExecuteRequest& request) {
            dispatched << request.commandId;
            return false;
        });
    const QString id = createNote(QStringLiteral("cat and cat"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(id);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("cat and cat")); }));
    NoteEditorSearchIndicatorTitle* indicatorTitle = page()->searchIndicatorTitle();
    ASSERT_NE(indicatorTitle, nullptr);
    EXPECT_FALSE(indicatorTitle->isVisible());

    page()->searchIndicator().updateSession(QStringLiteral(" cat"),
                                            {MatchResult{0, 3, QStringLiteral("cat")},
                                             MatchResult{8, 11, QStringLiteral("cat")}});
    EXPECT_TRUE(indicatorTitle->isVisible());
    EXPECT_EQ(indicatorTitle->keywordText(), QStringLiteral(" cat"));
    // The match at the caret (the start of the note) is the current one.
    EXPECT_EQ(indicatorTitle->counterText(), QStringLiteral("1/2"));
    page()->searchIndicator().setCurrentMatchIndex(1);
    EXPECT_EQ(indicatorTitle->counterText(), QStringLiteral("2/2"));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(indicatorTitle->clearButton()),
          static_cast<QAbstractButton*>(indicatorTitle->keywordButton()),
          static_cast<QAbstractButton*>(indicatorTitle->previousButton()),
          static_cast<QAbstractButton*>(indicatorTitle->nextButton())})
        button->click();
    EXPECT_EQ(dispatched, (QStringList{"editor.cmd.clear_find_results", "editor.cmd.find_replace",
                                       "editor.cmd.search_previous_match",
                                       "editor.cmd.search_next_match"}));
    page()->searchIndicator().clearSession();
    EXPECT_FALSE(indicatorTitle->isVisible());
    EXPECT_EQ(page()->title(), QStringLiteral("Edit Note"));
}

// The page's properties button and its back button really open and close the drawer (the
// editor's command reaches the drawer of the page's editor).
TEST_F(NoteDetailScreenTest, ThePropertiesButtonOpensTheDrawerAndBackClosesItFirst) {
    // As in the application: the root forwards editor commands to the active editor.
    AppCommandPaletteLifecycle root(container(), nullptr);
    const QString id = createNote(QStringLiteral("drawer"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(id);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("drawer")); }));
    auto drawerOpen = [&] {
        return container().read(page()->editorStateProvider()).state().isPropertiesDrawerOpen;
    };
    // The page's editor takes the editor commands once it is shown.
    ASSERT_TRUE(waitUntil([&] {
        return page()->propertiesButton()->isVisible() &&
               page()->editorScreen()->palette().delegate().activeSlotId().has_value();
    }));
    ASSERT_FALSE(drawerOpen());
    page()->propertiesButton()->click();
    ASSERT_TRUE(waitUntil(drawerOpen));

    EXPECT_FALSE(page()->requestPop());
    EXPECT_TRUE(waitUntil([&] { return !drawerOpen(); }));
    EXPECT_EQ(router().path(), QStringLiteral("/note/") + id);
    EXPECT_TRUE(page()->requestPop());
    EXPECT_TRUE(waitUntil([&] { return router().path() == QStringLiteral("/") && !page(); }));
}

TEST_F(NoteDetailScreenTest, EscapeFromTheTagFieldClosesThePropertiesDrawerAndTypingGoesOnInTheNote) {
    AppCommandPaletteLifecycle root(container(), nullptr);
    const QString id = createNote(QStringLiteral("drawer"));
    showAt(500);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const AppRoute route = Routes::noteDetail(id);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("drawer")); }));
    ASSERT_TRUE(waitUntil([&] { return editor()->hasFocus(); }));
    auto drawerOpen = [&] {
        return container().read(page()->editorStateProvider()).state().isPropertiesDrawerOpen;
    };
    ASSERT_TRUE(waitUntil([&] {
        return page()->propertiesButton()->isVisible() &&
               page()->editorScreen()->palette().delegate().activeSlotId().has_value();
    }));
    page()->propertiesButton()->click();
    ASSERT_TRUE(waitUntil(drawerOpen));
    QLineEdit* tagField = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* field : view->findChildren<QLineEdit*>(QStringLiteral("tagInputNewTag")))
            if (field->isVisible())
                tagField = field;
        return tagField != nullptr;
    }));
    tagField->setFocus();
    QTest::keyClicks(tagField, QStringLiteral("half typed"));

    // The first Escape drops what was typed in the field, the next closes the drawer.
    QTest::keyClick(tagField, Qt::Key_Escape);
    spin(50);
    EXPECT_TRUE(tagField->text().isEmpty());
    EXPECT_TRUE(drawerOpen());
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : view.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !drawerOpen(); }));
    EXPECT_TRUE(harness->state().tags.isEmpty());

    // Keys go on into the note, not nowhere.
    EXPECT_TRUE(waitUntil([&] { return editor()->hasFocus(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
    EXPECT_EQ(editor()->text().count(QLatin1Char('!')), 1);
}

TEST_F(NoteDetailScreenTest, LeavingBecauseTheWindowBecameWideHandsTheNoteOver) {
    const QString id = createNote(QStringLiteral("handed over"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(id, QStringLiteral("share_intent"));
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("handed over")); }));
    EXPECT_TRUE(events.contains(QStringLiteral("event name=note_open data={source=share}")));
    EXPECT_EQ(page()->uiRestoreRequest()->source, QStringLiteral("share_intent"));
    const int tick = container().read(layoutHandoffRestoreTickProvider).state();

    // The layout switch sends the full-screen routes home.
    view->resize(900, 700);
    router().go(Routes::home());
    ASSERT_TRUE(waitUntil([&] { return !page(); }));
    EXPECT_EQ(container().read(layoutHandoffRestoreTickProvider).state(), tick + 1);
    EXPECT_EQ(runTask(LastEditorSessionManager().load())->noteId, id);
    EXPECT_EQ(container().read(openedNoteIdProvider).state(), id);
    ASSERT_TRUE(waitUntil([&] { return home()->editorScreen() != nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        return home()->editorScreen()->editor()->text() == QStringLiteral("handed over");
    }));
}

TEST_F(NoteDetailScreenTest, RestoreRequestCarriesTheSavedViewStateAndCountsGenerations) {
    const QString first = createNote(QStringLiteral("first"));
    const QString second = createNote(QStringLiteral("second"));
    EditorUiState saved;
    saved.topLineIndex = 3;
    saved.cursorOffset = 2;
    auto& recent = container().read(recentOpenedNotesProvider);
    runTask(recent.repository().updateEditorState(first, QStringLiteral("first"), saved));

    showAt(500);
    const AppRoute route = Routes::noteDetail(first);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("first")); }));
    EXPECT_EQ(*page()->uiRestoreRequest(),
              (EditorUiRestoreRequest{first, QStringLiteral("open_note"), 1, saved}));
    EXPECT_EQ(page()->editorScreen()->effectiveUiRestoreRequest(), page()->uiRestoreRequest());

    // The same page for another note: loading again, then the next generation.
    page()->setRouteInputs(second, QStringLiteral("open_note"));
    EXPECT_TRUE(page()->isLoading());
    EXPECT_FALSE(page()->uiRestoreRequest());
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("second")); }));
    EXPECT_EQ(page()->uiRestoreRequest()->generation, 2);
    EXPECT_FALSE(page()->uiRestoreRequest()->editorState)
        << page()->uiRestoreRequest()->editorState->topLineIndex.value_or(-1) << " "
        << page()->uiRestoreRequest()->editorState->cursorOffset.value_or(-1);
}

TEST_F(NoteDetailScreenTest, TheAppBarHasNoActionsWhileThePageLoadsThenSaveBeforeProperties) {
    const QString first = createNote(QStringLiteral("first"));
    const QString second = createNote(QStringLiteral("second"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(first);
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("first")); }));
    QWidget* save = page()->saveButton();
    QWidget* properties = page()->propertiesButton();
    ASSERT_TRUE(save->isVisible());
    ASSERT_TRUE(properties->isVisible());
    const auto xInBar = [&](QWidget* w) { return w->mapTo(page(), QPoint(0, 0)).x(); };
    EXPECT_LT(xInBar(save), xInBar(properties)) << "the save button comes first";

    // The same page for another note: while it loads, the session still holds the first one,
    // whose More Actions must not be offered for the note being opened.
    page()->setRouteInputs(second, QStringLiteral("open_note"));
    ASSERT_TRUE(page()->isLoading());
    EXPECT_FALSE(save->isVisible());
    EXPECT_FALSE(properties->isVisible());
    // The page's own progress indicator: the circular one the editor's loading body shows.
    auto* ring = page()->findChild<QWidget*>(QStringLiteral("noteDetailLoadingRing"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    ASSERT_TRUE(waitUntil([&] { return pageShows(QStringLiteral("second")); }));
    EXPECT_TRUE(waitUntil([&] { return save->isVisible() && properties->isVisible(); }));
    EXPECT_LT(xInBar(save), xInBar(properties));
}

TEST_F(NoteDetailScreenTest, PageOfAMissingNoteShowsTheErrorBody) {
    showAt(500);
    const AppRoute route = Routes::noteDetail(QStringLiteral("no-such-note"));
    router().push(route.location, route.extra);
    ASSERT_TRUE(waitUntil([&] { return page() && !page()->isLoading(); }));
    EXPECT_TRUE(waitUntil(
        [&] { return page()->editorScreen()->body() == NoteEditorScreen::Body::error; }));
    EXPECT_FALSE(page()->propertiesButton()->isVisible());
}

} // namespace

namespace {

// Closing the window while the page still loads its note: the load's later steps find the
// container gone and stop instead of reading it.
TEST_F(NoteDetailScreenTest, ClosingTheWindowWhileThePageLoadsTouchesNothingThatWent) {
    const QString id = createNote(QStringLiteral("loading"));
    showAt(500);
    const AppRoute route = Routes::noteDetail(id);
    router().push(route.location, route.extra);
    // The page's load has begun: it has set the opened note and waits for its next step.
    ASSERT_TRUE(waitUntil([&] { return container().read(openedNoteIdProvider).state() == id; }));
    view.reset();
    harness.reset();
    // The load's remaining steps run here.
    spin(200);
}

} // namespace
