// The whole application with the real core, driven by keys through the window as the platform
// delivers them: every key lands where the user looks, and every command reaches the editor
// that is shown, also after the window went narrow and wide again.

#include "widgets/app/my_app.h"

#include "app/app_routes.h"
#include "app/app_startup.h"
#include "app/feature_links.h"
#include "app/startup_key_hold.h"
#include "core_bridge_generated.h"
#include "platform/async_task.h"
#include "platform/detached_tasks.h"
#include "platform/router.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_shortcut_providers.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/last_editor_session_bootstrap.h"
#include "providers/layout_mode_coordinator.h"
#include "providers/note_editor_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "services/last_editor_session_manager.h"
#include "services/app_documents.h"
#include "services/desktop_editor_exit_persistence.h"
#include "services/privacy_policy_consent_store.h"
#include "services/recent_opened_notes_repository.h"
#include "support/core_bootstrap.h"
#include "support/privacy_consent.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/editor/note_body_editor.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/home/home_screen.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/note_list/note_list_view.h"
#include "widgets/note_list/recent_opened_notes_switcher.h"
#include "widgets/publish/publish_site_form.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTextCursor>

#include <memory>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

// Records every window other than the main one that shows, menus and tool tips aside: a piece of
// a page that shows before it has a parent opens as a window and takes the activation away.
class StrayWindowWatch : public QObject {
public:
    explicit StrayWindowWatch(QWidget* main) : m_main(main) { qApp->installEventFilter(this); }
    ~StrayWindowWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow() && widget != m_main &&
                widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip)
                shown << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                             widget->objectName();
        }
        return false;
    }

private:
    QWidget* m_main;
};

template <typename T> int countShown(QWidget* root) {
    int n = 0;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (dynamic_cast<T*>(widget) && widget->isVisible())
            ++n;
    return n;
}

class KeysReachTheirTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        for (const char* text : {"# one", "# two", "# three"})
            runTask(testing_support::realCore().noteCreate(QString(), QString::fromUtf8(text),
                                                           std::nullopt, {}, QStringLiteral("{}"),
                                                           QStringLiteral("test-device")));
        recentFolder = testing_support::makeTempDir(QStringLiteral("keys-recent"));
        makeContainer();
    }

    // The application's providers over the store and the recently opened notes of this test,
    // as a start of the application makes them.
    void makeContainer() {
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        testing_support::useRealCore(*container);
        provideFeatureLinks(*container);
        testing_support::setCoreBootstrap(*container,
                                          CoreLibraryBootstrapState::ready(documents));
        const QString folder = recentFolder;
        container->overrideWith(recentOpenedNotesProvider, [folder](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(RecentOpenedNotesRepository(
                {[folder] { return folder; }, [folder] { return folder + QStringLiteral("/old"); },
                 [] { return QDateTime::currentMSecsSinceEpoch(); }}));
        });
    }

    void TearDown() override {
        if (strayWindows)
            EXPECT_EQ(strayWindows->shown.join(QStringLiteral(", ")).toStdString(), "")
                << "no part of a page opens as a window of its own";
        strayWindows.reset();
        app.reset();
        container.reset();
    }

    void start(int width, int noteCount = 3) {
        app = std::make_unique<MyApp>(*container);
        strayWindows = std::make_unique<StrayWindowWatch>(app.get());
        app->resize(width, 800);
        app->show();
        app->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
        ASSERT_TRUE(waitUntil([&] { return notes().size() == noteCount; }));
    }

    QList<NoteItem> notes() const { return container->read(noteListProvider).state().items; }

    // Opens the note in the editor beside the list, with the others opened before it.
    void openInEditor(int index) {
        auto& recent = container->read(recentOpenedNotesProvider);
        for (int i = 2; i >= 0; --i)
            if (i != index)
                runTask(recent.recordOpened(notes()[i].id, notes()[i].title));
        container->read(openedNoteIdProvider).setState(notes()[index].id);
        ASSERT_TRUE(waitUntil([&] { return editorShows(notes()[index].id); }));
        editor()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return editor()->hasFocus(); }));
    }

    NoteBodyEditor* editor() const {
        for (NoteBodyEditor* editor : app->findChildren<NoteBodyEditor*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    bool editorShows(const QString& noteId) const {
        const NoteEditorState& state = container->read(noteEditorProvider).state();
        return editor() && !state.isLoading && state.noteDetailId == noteId &&
               editor()->text() == state.content && !state.content.isEmpty();
    }

    // A key as the platform delivers it: to the focused widget, through the window's shortcuts.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(app->windowHandle(), key, modifiers);
    }

    RecentOpenedNotesOverlayHost* overlay() const {
        return ui_events::findWidget<RecentOpenedNotesOverlayHost>(app.get());
    }

    // Settles the event loop, deleting closed routes as the application's loop would.
    bool settleUntil(const std::function<bool()>& done, int ms = 5000) {
        return waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                maxOverlays = std::max(maxOverlays, countShown<RecentOpenedNotesOverlayHost>(app.get()));
                return done();
            },
            ms);
    }

    QString storedText(const QString& noteId) {
        return runTask(testing_support::realCore().noteDetailWithDevice(noteId, true, "test-host"))
            .content;
    }

    testing_support::ScopedPrivacyConsent consent;
    QString documents;
    QString recentFolder;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<MyApp> app;
    std::unique_ptr<StrayWindowWatch> strayWindows;
    int maxOverlays = 0;
};

// Ctrl+P, Down, Enter typed faster than the switcher shows: the arrows and Enter go to the
// switcher, which opens the note before, and nothing reaches the note's text; a second
// Ctrl+P while one is opening opens no second switcher.
TEST_F(KeysReachTheirTargetTest, KeysTypedWhileTheSwitcherOpensGoToItAndNeverIntoTheNote) {
    start(1280);
    openInEditor(0);
    const QString first = notes()[0].id;
    const QString second = notes()[1].id;
    const QString firstText = editor()->text();
    const QString firstStored = storedText(first);
    const QString secondStored = storedText(second);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString expected = round % 2 == 0 ? second : first;
        press(Qt::Key_P, Qt::ControlModifier);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        ASSERT_TRUE(settleUntil([&] { return editorShows(expected) && !overlay(); }))
            << "opened: " << container->read(openedNoteIdProvider).state().value_or("none").toStdString();
        EXPECT_TRUE(waitUntil([&] { return editor()->hasFocus(); }));
    }
    // Twice Ctrl+P before the first switcher shows: one switcher, and Escape closes it.
    press(Qt::Key_P, Qt::ControlModifier);
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] { return overlay() && overlay()->content()->filterField()->hasFocus(); }));
    settleUntil([] { return false; }, 100);
    press(Qt::Key_Escape);
    ASSERT_TRUE(settleUntil([&] { return !overlay(); }));
    EXPECT_EQ(maxOverlays, 1);
    EXPECT_EQ(editor()->text(), firstText);
    EXPECT_EQ(storedText(first), firstStored);
    EXPECT_EQ(storedText(second), secondStored);
}

// Ctrl+P works wherever the main window has the focus, the note list included.
TEST_F(KeysReachTheirTargetTest, CtrlPOpensTheSwitcherFromTheNoteList) {
    start(1280);
    openInEditor(0);
    auto* list = ui_events::findWidget<NoteListView>(app.get())->listView();
    list->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] { return overlay() && overlay()->content()->filterField()->hasFocus(); }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(settleUntil([&] { return !overlay(); }));
}

// On a narrow window the sheet takes the keys as the overlay does: typing filters, Down and
// Enter open the note.
TEST_F(KeysReachTheirTargetTest, TheNarrowSheetTakesTheKeys) {
    start(1280);
    openInEditor(0);
    app->resize(480, 800);
    ASSERT_TRUE(settleUntil([&] { return !container->read(layoutModeCoordinatorProvider).state() ||
                                         *container->read(layoutModeCoordinatorProvider).state() ==
                                             LayoutMode::Narrow; }));
    QString target;
    for (const NoteItem& note : notes())
        if (note.title == QStringLiteral("three"))
            target = note.id;
    ASSERT_FALSE(target.isEmpty());
    auto* list = ui_events::findWidget<NoteListView>(app.get());
    for (NoteListView* view : app->findChildren<NoteListView*>())
        if (view->isVisible())
            list = view;
    list->listView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list->listView()->hasFocus(); }));
    press(Qt::Key_P, Qt::ControlModifier);
    RecentOpenedNotesSheet* sheet = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        sheet = ui_events::findWidget<RecentOpenedNotesSheet>(app.get());
        return sheet && sheet->content()->filterField()->hasFocus();
    }));
    for (char c : {'t', 'h', 'r'})
        QTest::keyClick(app->windowHandle(), c);
    EXPECT_EQ(sheet->content()->shownNoteIds(), QStringList{target});
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_TRUE(settleUntil([&] {
        return container->read(routerProvider).location() == Routes::noteDetail(target).location;
    }));
}

// Wide, narrow with a note on its own page, wide again: the editor's commands (its menu and the
// palette send them on the command bus) and the list's menu still answer.
TEST_F(KeysReachTheirTargetTest, CommandsReachTheShownEditorAfterANarrowRoundTrip) {
    start(1280);
    openInEditor(0);
    const QString noteId = notes()[0].id;
    app->resize(480, 800);
    ASSERT_TRUE(settleUntil([&] {
        return container->read(layoutModeCoordinatorProvider).state() == LayoutMode::Narrow;
    }));
    const AppRoute page = Routes::noteDetail(noteId);
    app->router().push(page.location, page.extra);
    ASSERT_TRUE(settleUntil([&] { return editorShows(noteId) && editor()->window() == app.get() &&
                                         app->router().location() == page.location; }));
    settleUntil([] { return false; }, 200);
    app->resize(1280, 800);
    ASSERT_TRUE(settleUntil([&] { return app->router().location() == Routes::home() &&
                                         editorShows(noteId); }));
    settleUntil([] { return false; }, 200);

    const QString stored = storedText(noteId);

    EXPECT_TRUE(app->isActiveWindow());
    editor()->setFocus();
    ASSERT_TRUE(settleUntil([&] { return editor()->hasFocus(); }));
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(settleUntil([&] { return overlay() && overlay()->content()->filterField()->hasFocus(); }))
        << "Ctrl+P opens the switcher";
    press(Qt::Key_Escape);
    ASSERT_TRUE(settleUntil([&] { return !overlay(); }));

    auto confirmShown = [&] {
        for (QAbstractButton* button : app->findChildren<QAbstractButton*>(QStringLiteral("cancelButton")))
            if (button->isVisible())
                return button;
        return static_cast<QAbstractButton*>(nullptr);
    };
    container->read(commandPaletteBusProvider)
        .dispatch(CommandExecuteRequest{QStringLiteral("editor.cmd.delete_note"), {}});
    QAbstractButton* cancel = nullptr;
    EXPECT_TRUE(settleUntil([&] { return (cancel = confirmShown()) != nullptr; }))
        << "the editor's Delete asks first";
    if (cancel)
        ui_events::mouseClick(cancel);
    ASSERT_TRUE(settleUntil([&] { return !confirmShown(); }));

    NoteListView* list = nullptr;
    for (NoteListView* view : app->findChildren<NoteListView*>())
        if (view->isVisible())
            list = view;
    ASSERT_NE(list, nullptr);
    QMenu* menu = list->showContextMenu(list->model()->index(0, 0), QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    QAction* remove = menu->findChild<QAction*>(QStringLiteral("noteListDeleteAction"));
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    menu->close();
    EXPECT_TRUE(settleUntil([&] { return (cancel = confirmShown()) != nullptr; }))
        << "the list's Delete asks first";
    if (cancel)
        ui_events::mouseClick(cancel);
    EXPECT_EQ(storedText(noteId), stored);
}

} // namespace

namespace {

// A card opened from the formatting toolbar gives the keys back to the editor when it closes,
// by Escape or by OK, so the placeholder it selected can be typed over.
TEST_F(KeysReachTheirTargetTest, TheImageCardGivesTheKeysBackToTheEditor) {
    start(1280);
    openInEditor(0);
    QTextCursor end = editor()->textCursor();
    end.movePosition(QTextCursor::End);
    editor()->setTextCursor(end);
    auto imageButton = [&]() -> QAbstractButton* {
        for (auto* button : app->findChildren<QAbstractButton*>(QStringLiteral("editor.cmd.insert_image")))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    auto card = [&]() -> QWidget* {
        for (auto* widget : app->findChildren<QWidget*>(QStringLiteral("insertImageDialog")))
            if (widget->isVisible())
                return widget;
        return nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return imageButton() != nullptr; }));

    ui_events::mouseClick(imageButton());
    ASSERT_TRUE(settleUntil([&] { return card() != nullptr; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(settleUntil([&] { return !card(); }));
    EXPECT_TRUE(settleUntil([&] { return editor()->hasFocus(); })) << "after Escape";

    ui_events::mouseClick(imageButton());
    ASSERT_TRUE(settleUntil([&] { return card() != nullptr; }));
    auto* url = card()->findChild<QLineEdit*>(QStringLiteral("insertImageUrl"));
    ASSERT_NE(url, nullptr);
    url->setFocus();
    QTest::keyClicks(url, QStringLiteral("https://example.com/cat.png"));
    ui_events::mouseClick(card()->findChild<QAbstractButton*>(QStringLiteral("insertImageOk")));
    ASSERT_TRUE(settleUntil([&] { return !card(); }));
    ASSERT_TRUE(settleUntil([&] { return editor()->hasFocus(); })) << "after OK";
    const QString selected = editor()->textCursor().selectedText();
    EXPECT_FALSE(selected.isEmpty()) << "the description placeholder is selected";
    for (char c : {'c', 'a', 't'})
        QTest::keyClick(app->windowHandle(), c);
    EXPECT_TRUE(editor()->text().contains(QStringLiteral("![cat](https://example.com/cat.png)")))
        << editor()->text().toStdString();

    // Opened while the note list has the keys: they go back to the list.
    auto* list = ui_events::findWidget<NoteListView>(app.get())->listView();
    list->setFocus();
    ASSERT_TRUE(settleUntil([&] { return list->hasFocus(); }));
    container->read(commandPaletteBusProvider)
        .dispatch(CommandExecuteRequest{QStringLiteral("editor.cmd.insert_image"), {}});
    ASSERT_TRUE(settleUntil([&] { return card() != nullptr; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(settleUntil([&] { return !card(); }));
    EXPECT_TRUE(settleUntil([&] { return list->hasFocus(); }))
        << "focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
}

} // namespace

namespace {

// Every card the editor opens takes the keys while it shows and gives them back to the editor
// when Escape closes it.
TEST_F(KeysReachTheirTargetTest, EveryCardOpenedFromTheEditorGivesTheKeysBack) {
    start(1280);
    openInEditor(0);
    const QString noteId = notes()[0].id;
    for (const char* command :
         {"editor.cmd.insert_image", "editor.cmd.adjust_editor_font_size", "editor.cmd.find_replace",
          "editor.cmd.delete_note", "editor.cmd.open_recent_notes", "editor.cmd.toggle_command_palette"}) {
        SCOPED_TRACE(command);
        editor()->setFocus();
        ASSERT_TRUE(settleUntil([&] { return editor()->hasFocus(); }));
        container->read(commandPaletteBusProvider)
            .dispatch(CommandExecuteRequest{QString::fromLatin1(command), {}});
        QWidget* taken = nullptr;
        ASSERT_TRUE(settleUntil([&] {
            taken = QApplication::focusWidget();
            return taken && taken != editor() && taken->isVisible();
        })) << "the card takes the keys";
        press(Qt::Key_Escape);
        EXPECT_TRUE(settleUntil([&] { return editor() && editor()->hasFocus(); }))
            << "focus: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("none"));
        EXPECT_TRUE(editorShows(noteId));
        settleUntil([] { return false; }, 100);
    }
}

} // namespace

namespace {

// Ctrl+P works on the PDF page too, whichever of its controls has the keys.
TEST_F(KeysReachTheirTargetTest, CtrlPOpensTheSwitcherFromThePdfPage) {
    start(1280);
    openInEditor(0);
    const AppRoute pdf = Routes::pdfExport({QStringLiteral("# one\n\ntext"), QString()});
    app->router().push(pdf.location, pdf.extra);
    ASSERT_TRUE(settleUntil([&] { return app->router().location() == pdf.location; }));
    QWidget* control = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        for (QWidget* widget : app->findChildren<QWidget*>())
            if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus &&
                !editor()->isAncestorOf(widget) && widget != editor() &&
                !ui_events::findWidget<NoteListView>(app.get())->isAncestorOf(widget) &&
                widget->objectName().startsWith(QStringLiteral("pdf"))) {
                control = widget;
                return true;
            }
        return false;
    }));
    control->setFocus();
    ASSERT_TRUE(settleUntil([&] { return control->hasFocus(); })) << control->objectName().toStdString();
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(settleUntil([&] { return overlay() && overlay()->content()->filterField()->hasFocus(); }))
        << "from " << control->objectName().toStdString();
    press(Qt::Key_Escape);
    EXPECT_TRUE(settleUntil([&] { return !overlay(); }));
}

} // namespace

namespace {

// Swallows the application's request to quit and counts it.
class QuitRequests : public QObject {
public:
    QuitRequests() { qApp->installEventFilter(this); }
    ~QuitRequests() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) {
            ++count;
            return true;
        }
        return false;
    }
};

class KeysAfterLeavingTest : public KeysReachTheirTargetTest {
protected:
    // The note on its own page of a narrow window, its editor with the keys.
    void openOnNarrowPage(int index) {
        openInEditor(index);
        app->resize(480, 800);
        ASSERT_TRUE(settleUntil([&] {
            return container->read(layoutModeCoordinatorProvider).state() == LayoutMode::Narrow;
        }));
        const AppRoute page = Routes::noteDetail(notes()[index].id);
        app->router().go(page.location, page.extra);
        ASSERT_TRUE(settleUntil([&] {
            return editorShows(notes()[index].id) && app->router().location() == page.location;
        }));
        settleUntil([] { return false; }, 200);
        editor()->setFocus();
        ASSERT_TRUE(settleUntil([&] { return editor()->hasFocus(); }));
    }

    // Opens the PDF page of the note in the editor by its chord.
    void openPdfPage() {
        press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(settleUntil([&] {
            return app->router().location() == QLatin1String("/pdf-export") && visible("pdfBackButton");
        }));
    }

    QWidget* visible(const char* name) const {
        for (QWidget* widget : app->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }

    std::string focusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus ? std::string(focus->metaObject()->className()) + " " +
                           focus->objectName().toStdString()
                     : std::string("none");
    }
};

class KeysAfterLeavingByWidthTest : public KeysAfterLeavingTest,
                                    public ::testing::WithParamInterface<bool> {
protected:
    bool narrow() const { return GetParam(); }
    void openFirstNote() {
        start(1280);
        if (narrow())
            openOnNarrowPage(0);
        else
            openInEditor(0);
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, KeysAfterLeavingByWidthTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "narrow" : "wide"; });

// Back from the PDF page: the keys go to the editor the page was opened from.
TEST_P(KeysAfterLeavingByWidthTest, BackFromThePdfPageGivesTheKeysToTheEditor) {
    openFirstNote();
    const QString before = app->router().location();
    openPdfPage();
    ui_events::mouseClick(visible("pdfBackButton"));
    ASSERT_TRUE(settleUntil([&] { return app->router().location() == before; }));
    press(Qt::Key_Z);
    EXPECT_TRUE(settleUntil([&] { return editor() && editor()->text().contains(u'z'); }))
        << "focus: " << focusName();
}

// A note chosen from the switcher over the PDF page is the one shown: the page leaves.
TEST_P(KeysAfterLeavingByWidthTest, ANoteChosenOverThePdfPageIsShownInItsPlace) {
    openFirstNote();
    const QString chosen = notes()[1].id;
    openPdfPage();
    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil([&] {
        if (auto* sheet = ui_events::findWidget<RecentOpenedNotesSheet>(app.get()))
            return sheet->content()->filterField()->hasFocus();
        return overlay() && overlay()->content()->filterField()->hasFocus();
    }));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    const QString shown = narrow() ? Routes::noteDetail(chosen).location : Routes::home();
    EXPECT_TRUE(settleUntil([&] { return app->router().location() == shown && editorShows(chosen); }))
        << "at " << app->router().location().toStdString();
    EXPECT_FALSE(visible("pdfBackButton"));
}

// The narrow sheet from a note page: Down and Enter open the note before (the first row is the
// note shown) in place of the page it was chosen on, so one Back reaches the list; choosing the
// note shown changes nothing; the next start resumes the note chosen.
TEST_F(KeysAfterLeavingTest, TheNarrowSheetOpensTheNoteBeforeAndOneBackLeavesIt) {
    start(1280);
    openOnNarrowPage(0);
    const QString shown = notes()[0].id;
    const QString before = notes()[1].id;
    auto sheetReady = [&] {
        auto* sheet = ui_events::findWidget<RecentOpenedNotesSheet>(app.get());
        return sheet && sheet->isVisible() && sheet->content()->filterField()->hasFocus();
    };

    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil(sheetReady));
    press(Qt::Key_Return);
    ASSERT_TRUE(settleUntil([&] { return !ui_events::findWidget<RecentOpenedNotesSheet>(app.get()); }));
    settleUntil([] { return false; }, 200);
    EXPECT_EQ(app->router().location(), Routes::noteDetail(shown).location);
    EXPECT_EQ(app->router().state().pageCount, 2) << "no second page of the note shown";

    press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(settleUntil(sheetReady));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(settleUntil([&] {
        return app->router().location() == Routes::noteDetail(before).location &&
               editorShows(before);
    })) << "at " << app->router().location().toStdString();
    EXPECT_EQ(app->router().state().pageCount, 2);
    settleUntil([] { return false; }, 300);
    const std::optional<LastEditorSession> resumed =
        runTask(container->read(lastEditorSessionProvider).load());
    EXPECT_TRUE(resumed && resumed->noteId == before) << "the next start resumes the note chosen";

    QWidget* back = visible("noteDetailBack");
    ASSERT_NE(back, nullptr);
    ui_events::mouseClick(back);
    EXPECT_TRUE(settleUntil([&] { return app->router().location() == Routes::home(); }))
        << "at " << app->router().location().toStdString();
}

// Ctrl+Q quits from a card, a sheet or an overlay with no input of its own, and leaves a form
// open with what was typed into it.
TEST_F(KeysAfterLeavingTest, CtrlQQuitsFromEverySurfaceWithoutInputOfItsOwn) {
    start(1280);
    openInEditor(0);
    QuitRequests quits;
    auto chord = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        return std::function<void()>([this, key, modifiers] { press(key, modifiers); });
    };
    auto command = [this](const char* id) {
        return std::function<void()>([this, id] {
            container->read(commandPaletteBusProvider)
                .dispatch(CommandExecuteRequest{QString::fromLatin1(id), {}});
        });
    };
    // The add-field card of the note's properties form, from the panel beside the editor.
    auto addField = [this] {
        QWidget* panel = visible("editorPropertiesPanel");
        if (!panel) {
            ui_events::mouseClick(visible("editorPropertiesButton"));
            ASSERT_TRUE(settleUntil([&] { return visible("addFieldButton") != nullptr; }));
        }
        ui_events::mouseClick(visible("addFieldButton"));
    };
    struct Case {
        const char* name;
        std::function<void()> open;
        AppModalSurfaceId surface;
        bool quits;
        QString typed; // typed into the card's focused field before Ctrl+Q
    } cases[] = {
        {"settings card", chord(Qt::Key_Comma, Qt::ControlModifier),
         AppModalSurfaceId::desktopSettings, true},
        {"recent notes", chord(Qt::Key_P, Qt::ControlModifier),
         AppModalSurfaceId::recentOpenedOverlay, true},
        {"space selector", chord(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier),
         AppModalSurfaceId::spaceSelectorOverlay, true},
        {"command palette", chord(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier),
         AppModalSurfaceId::commandPalette, true},
        {"find and replace", chord(Qt::Key_F, Qt::ControlModifier),
         AppModalSurfaceId::findReplaceOverlay, true},
        {"image card, a form", command("editor.cmd.insert_image"),
         AppModalSurfaceId::insertImageDialog, false},
        {"new space card", command("app.cmd.create_space"), AppModalSurfaceId::createSpace, true},
        {"new space card with a name typed", command("app.cmd.create_space"),
         AppModalSurfaceId::createSpace, false, QStringLiteral("Work")},
        {"publish site form",
         [this] {
             fireAndForget(openPublishSiteCreateFlow(editor(), *container),
                           QStringLiteral("publish site form"));
         },
         AppModalSurfaceId::publishSiteForm, true},
        {"publish site form with a name typed",
         [this] {
             fireAndForget(openPublishSiteCreateFlow(editor(), *container),
                           QStringLiteral("publish site form"));
         },
         AppModalSurfaceId::publishSiteForm, false, QStringLiteral("Blog")},
        {"add-field card", addField, AppModalSurfaceId::addFieldCard, true},
        {"add-field card with a name typed", addField, AppModalSurfaceId::addFieldCard, false,
         QStringLiteral("status")},
        // Last: the PDF page stays.
        {"PDF options, a form",
         [this] {
             openPdfPage();
             ui_events::mouseClick(visible("pdfOptionsButton"));
         },
         AppModalSurfaceId::pdfExportOptions, false},
    };
    auto& layer = container->read(appModalLayerCoordinatorProvider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor()->setFocus();
        ASSERT_TRUE(settleUntil([&] { return editor()->hasFocus(); }));
        quits.count = 0;
        c.open();
        ASSERT_TRUE(settleUntil([&] { return layer.state().openSurface == c.surface; }));
        settleUntil([] { return false; }, 300);
        if (!c.typed.isEmpty()) {
            // The site form opens with nothing focused: its name field is clicked first.
            if (QWidget* name = visible("publishFormTitle")) {
                name->setFocus();
                ASSERT_TRUE(settleUntil([&] { return name->hasFocus(); }));
            }
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_NE(field, nullptr) << "focus: " << focusName();
            QTest::keyClicks(field, c.typed);
        }
        press(Qt::Key_Q, Qt::ControlModifier);
        settleUntil([] { return false; }, 100);
        EXPECT_EQ(quits.count, c.quits ? 1 : 0) << "focus: " << focusName();
        if (!c.typed.isEmpty()) {
            // Nothing typed is lost: the card stays with its text.
            EXPECT_EQ(layer.state().openSurface, c.surface);
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            EXPECT_TRUE(field && field->text() == c.typed) << "focus: " << focusName();
        }
        press(Qt::Key_Escape);
        // In a large form the first Escape only leaves the text field.
        if (!settleUntil([&] { return !layer.state().openSurface; }, 300))
            press(Qt::Key_Escape);
        ASSERT_TRUE(settleUntil([&] { return !layer.state().openSurface; })) << "focus: " << focusName();
        EXPECT_FALSE(container->read(modalUnsavedInputProvider).state());
    }
}

// A note opened from the narrow list, the window wide (the wide editor takes the note over) and
// narrow again: the list shows, and the keys typed at once reach its search field, where the
// caret shows, rather than the list rows or the hidden editor.
TEST_F(KeysAfterLeavingTest, KeysTypedRightAfterGoingNarrowAgainReachTheSearchField) {
    start(1280);
    app->resize(480, 800);
    ASSERT_TRUE(settleUntil([&] {
        return container->read(layoutModeCoordinatorProvider).state() == LayoutMode::Narrow;
    }));
    QListView* rows = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        for (QListView* view : app->findChildren<QListView*>(QStringLiteral("noteListRows")))
            if (view->isVisible() && view->model() && view->model()->rowCount() > 0)
                rows = view;
        return rows != nullptr;
    }));
    ui_events::mouseClick(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
    ASSERT_TRUE(settleUntil([&] { return editor() && editor()->hasFocus(); })) << focusName();
    app->resize(1280, 800);
    ASSERT_TRUE(settleUntil([&] {
        return container->read(layoutModeCoordinatorProvider).state() == LayoutMode::Wide &&
               editor() && editor()->hasFocus();
    })) << "focus: " << focusName();
    app->resize(480, 800);
    ASSERT_TRUE(settleUntil([&] {
        return container->read(layoutModeCoordinatorProvider).state() == LayoutMode::Narrow;
    }));
    press(Qt::Key_Q);
    settleUntil([] { return false; }, 200);
    auto* search = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(search && search->isVisible()) << "focus: " << focusName();
    EXPECT_EQ(search->objectName(), QStringLiteral("noteListSearchField"));
    EXPECT_EQ(search->text(), QStringLiteral("q"));
}

// The deploy page of a narrow window: a token typed there keeps Ctrl+Q from quitting; once the
// token is gone again the chord quits.
TEST_F(KeysAfterLeavingTest, CtrlQLeavesTheNarrowDeployPageWithATypedTokenOpen) {
    start(1280);
    openOnNarrowPage(0);
    QuitRequests quits;
    app->router().go(QStringLiteral("/settings/deploy"));
    QLineEdit* token = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        for (QLineEdit* field : app->findChildren<QLineEdit*>())
            if (field->isVisible() && field->echoMode() != QLineEdit::Normal) {
                token = field;
                return true;
            }
        return false;
    })) << "at " << app->router().location().toStdString();
    token->setFocus();
    ASSERT_TRUE(settleUntil([&] { return token->hasFocus(); }));
    QTest::keyClicks(token, QStringLiteral("tok123"));
    press(Qt::Key_Q, Qt::ControlModifier);
    settleUntil([] { return false; }, 100);
    EXPECT_EQ(quits.count, 0);
    EXPECT_EQ(app->router().location(), QStringLiteral("/settings/deploy"));
    EXPECT_EQ(token->text(), QStringLiteral("tok123"));

    token->clear();
    ASSERT_TRUE(settleUntil([&] { return !container->read(modalUnsavedInputProvider).state(); }));
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(settleUntil([&] { return quits.count == 1; }));
}

// One character as the platform types it, Chinese ones included.
void typeCharacter(QWindow* window, QChar c) {
    const Qt::Key key = c == u' ' ? Qt::Key_Space
                        : c.unicode() < 0x80 && c.isLetterOrNumber()
                            ? Qt::Key(c.toUpper().unicode())
                            : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
}

int endOfLine(const QString& text, int line) {
    int start = 0;
    for (int i = 0; i < line; ++i)
        start = text.indexOf(u'\n', start) + 1;
    const int end = text.indexOf(u'\n', start);
    return end < 0 ? int(text.size()) : end;
}

// One step of the round trip: the window's width, whether the note opens on its own page,
// where the caret is put by keys first (the end of a line), what is typed then, at once, and
// whether the note page is left for the list before the window is resized.
struct CaretStep {
    const char* name;
    int width;
    bool openPage;
    std::optional<int> endOfLine;
    QString keys;
    bool leavePage = false;
};

// One note edited in turn in the wide editor and on the narrow note page, the window resized
// between the steps: the keys typed right after each switch go where the caret was left in the
// other layout, each at the caret, and the store ends with all of them.
TEST_F(KeysReachTheirTargetTest, ANoteEditedInTurnOnBothLayoutsTakesEveryKeyAtItsCaret) {
    QString expected = QStringLiteral("# 中国历史长文\nline one !@# $%^\nline two &*( )_+\n"
                                      "第三行 text\nline four");
    const QString noteId = runTask(testing_support::realCore().noteCreate(
                                       QString(), expected, std::nullopt, {}, QStringLiteral("{}"),
                                       QStringLiteral("test-device")))
                               .id;
    start(1280, 4);
    openInEditor(0);
    ASSERT_EQ(notes()[0].id, noteId);
    int caret = 0;

    const CaretStep steps[] = {
        {"wide: the end of the heading", 1280, false, 0, QStringLiteral(" W1宽")},
        {"narrow page: where the wide editor left it", 480, true, std::nullopt,
         QStringLiteral(" N2窄")},
        {"narrow page: the end of line 2", 480, false, 2, QStringLiteral(" N3")},
        {"wide again: where the page left it", 1280, false, std::nullopt, QStringLiteral(" W4宽")},
        {"narrow page again", 480, true, std::nullopt, QStringLiteral(" N5")},
        {"narrow page: the end of line 4", 480, false, 4, QStringLiteral(" 末")},
        {"wide once more", 1280, false, std::nullopt, QStringLiteral(" W6")},
        {"narrow page, then the list", 480, true, std::nullopt, QStringLiteral(" N7")},
        // Resized while the list shows, the wide editor takes the keys once the user puts the
        // focus there (by keys: a click would place the caret).
        {"wide after the list", 1280, false, std::nullopt, QStringLiteral(" W8"), true},
    };
    for (const CaretStep& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.leavePage) {
            app->router().pop();
            ASSERT_TRUE(settleUntil([&] { return app->router().location() == Routes::home(); }));
        }
        if (app->width() != step.width) {
            app->resize(step.width, 800);
            const LayoutMode mode = step.width >= 600 ? LayoutMode::Wide : LayoutMode::Narrow;
            ASSERT_TRUE(settleUntil([&] {
                return container->read(layoutModeCoordinatorProvider).state() == mode &&
                       (mode == LayoutMode::Narrow ||
                        (app->router().location() == Routes::home() && editorShows(noteId)));
            }));
        }
        if (step.leavePage)
            editor()->setFocus(Qt::TabFocusReason);
        if (step.openPage) {
            const AppRoute page = Routes::noteDetail(noteId);
            app->router().push(page.location, page.extra);
            ASSERT_TRUE(settleUntil([&] {
                return app->router().location() == page.location && editorShows(noteId) &&
                       editor()->hasFocus();
            }));
        }
        if (step.endOfLine) {
            press(Qt::Key_Home, Qt::ControlModifier);
            for (int line = 0; line < *step.endOfLine; ++line)
                press(Qt::Key_Down);
            press(Qt::Key_End);
            caret = endOfLine(expected, *step.endOfLine);
            ASSERT_TRUE(settleUntil([&] {
                return editor()->selection() == LinearSelection::caret(caret);
            })) << editor()->selection().extent;
        }
        for (const QChar c : step.keys) {
            typeCharacter(app->windowHandle(), c);
            expected.insert(caret++, c);
            ASSERT_TRUE(settleUntil([&] {
                return editor() && editor()->text() == expected &&
                       container->read(noteEditorProvider).state().content == expected;
            })) << "after '"
                << QString(c).toStdString()
                << "': " << (editor() ? editor()->text() : QString()).toStdString();
            EXPECT_EQ(editor()->selection(), LinearSelection::caret(caret))
                << "caret " << editor()->selection().extent << ", expected " << caret;
        }
        runTask(container->read(noteEditorProvider).saveNow());
        EXPECT_EQ(storedText(noteId), expected);
    }
}

// A note written on the narrow new-note page while the wide layout's editor waits hidden behind
// the list comes back after a restart with the caret where the typing ended: keys typed at
// once then go after the text, not into its heading.
TEST_F(KeysReachTheirTargetTest, ANoteWrittenOnTheNarrowNewNotePageComesBackWithItsCaret) {
    const QString consentFolder = getAppDocumentsDirectory();
    auto forget = qScopeGuard([&] {
        QFile::remove(consentFolder + u'/' +
                      QLatin1String(PrivacyPolicyConsentStore::kPolicyVersionFileName));
        if (container)
            runTask(container->read(lastEditorSessionProvider).clear());
    });
    start(1280);
    openInEditor(0);
    app->resize(480, 800);
    ASSERT_TRUE(settleUntil([&] {
        return container->read(layoutModeCoordinatorProvider).state() == LayoutMode::Narrow;
    }));
    app->router().push(Routes::newNote());
    ASSERT_TRUE(settleUntil([&] {
        return app->router().location() == Routes::newNote() && editor() && editor()->hasFocus() &&
               editor()->text().isEmpty();
    }));
    QString typed;
    auto type = [&](const QString& text) {
        for (const QChar c : text) {
            if (c == u'\n')
                press(Qt::Key_Return);
            else
                typeCharacter(app->windowHandle(), c);
            typed += c;
            ASSERT_TRUE(settleUntil([&] { return editor()->text() == typed; }))
                << editor()->text().toStdString();
        }
    };
    type(QStringLiteral("# 窄屏笔记\n正文 body"));
    runTask(container->read(noteEditorProvider).saveNow());
    const std::optional<QString> noteId = container->read(noteEditorProvider).state().noteDetailId;
    ASSERT_TRUE(noteId);
    type(QStringLiteral(" 更多"));

    // Quit as the application does: every editor saves, then the window and its pages go.
    runTask(container->read(desktopEditorExitPersistenceProvider).persistAll());
    strayWindows.reset();
    app.reset();
    ASSERT_TRUE(waitUntil([] { return runningDetachedTasks() == 0; }));
    runTask(RecentOpenedNotesRepository::waitForPendingIo());
    container.reset();

    // Started again in the narrow window, as the application starts (the policy accepted, so
    // the note is resumed), and typed into at once.
    PrivacyPolicyConsentStore::saveCurrentVersion([consentFolder] { return consentFolder; });
    makeContainer();
    QMainWindow window;
    window.resize(480, 800);
    KeyInputHold::Handle keys = StartupKeyHold::begin(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    typeCharacter(window.windowHandle(), u'C');
    runTask(bootstrapDesktopLastEditorSession(*container));
    placeApplicationRoot(*container, &window);
    typeCharacter(window.windowHandle(), u'D');
    runTask(StartupKeyHold::handOnWhenReady(*container, &window, std::move(keys)));
    NoteBodyEditor* shown = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        shown = nullptr;
        for (NoteBodyEditor* e : window.findChildren<NoteBodyEditor*>())
            if (e->isVisible())
                shown = e;
        return shown && shown->text() == typed + QStringLiteral("CD");
    })) << (shown ? shown->text().toStdString() : std::string("no editor"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->selection(), LinearSelection::caret(int(typed.size()) + 2));
    EXPECT_EQ(container->read(noteEditorProvider).state().noteDetailId, noteId);
}

} // namespace
