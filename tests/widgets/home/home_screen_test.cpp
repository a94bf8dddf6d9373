#include "widgets/home/home_screen.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "core_bridge_generated.h"
#include "models/async_value.h"
#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/router_provider.h"
#include "providers/selected_note_ids_notifier.h"
#include "services/desktop_window_service.h"
#include "support/core_bootstrap.h"
#include "support/quiet_home_launch.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/split_view/split_area.h"
#include "widgets/common/split_view/split_view.h"
#include "widgets/common/split_view/split_view_controller.h"
#include "widgets/common/left_side_sheet.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/common/picker/picker_widgets.h"
#include "widgets/note_list/recent_opened_notes_switcher.h"
#include "widgets/ui_events.h"
#include "platform/navigator.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/routes.h"
#include "services/recent_opened_notes_repository.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QLabel>
#include <QMouseEvent>
#include <QMainWindow>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

void settle(int ms = 30) {
    waitUntil([] { return false; }, ms);
}

class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
        configure(*container);
        window = std::make_unique<QMainWindow>();
        home = new HomeScreen(*container, testing_support::quietHomeLaunch());
        window->setCentralWidget(home);
    }

    void TearDown() override {
        window.reset();
        container.reset();
    }

    // Puts test doubles into the container before the screen reads it.
    virtual void configure(ProviderContainer&) {}

    void showAt(int width, int height = 700) {
        window->resize(width, height);
        window->show();
        settle();
    }

    void resizeTo(int width, int height = 700) {
        window->resize(width, height);
        settle();
    }

    // The window is shown by the window service: from now on panels close when they no longer fit.
    void markWindowReady() {
        auto& windowService = container->read(desktopWindowServiceProvider);
        runTask(windowService.bootstrap(window.get()));
        runTask(windowService.restoreAndShowOnColdStart(window.get()));
        ASSERT_TRUE(waitUntil([&] { return home->isAutoCloseEnabled(); }));
    }

    DesktopLayoutNotifier& layout() { return container->read(desktopLayoutProvider); }
    QStringList mainIds() const { return home->mainController()->ids(); }

    void setPanels(bool navigation, bool properties, bool preview) {
        runTask(layout().setNavigationOpen(navigation));
        runTask(layout().setPropertiesOpen(properties));
        runTask(layout().setPreviewOpen(preview));
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QMainWindow> window;
    HomeScreen* home = nullptr;
};

TEST_F(HomeScreenTest, SixHundredPixelsSeparateTheDesktopShellFromTheNarrowLayout) {
    struct Case {
        int width;
        bool wide;
    };
    for (const Case c : {Case{600, true}, Case{599, false}, Case{1280, true}, Case{420, false},
                         Case{900, true}}) {
        SCOPED_TRACE(c.width);
        showAt(c.width);
        EXPECT_EQ(home->isWideLayout(), c.wide);
        EXPECT_EQ(home->narrowAppBar() != nullptr && home->narrowAppBar()->isVisible(), !c.wide);
    }
}

TEST_F(HomeScreenTest, PanelsCloseAutomaticallyOnlyAfterTheWindowWasShown) {
    setPanels(true, true, true);
    showAt(900);
    settle(50);
    // Start-up resize: nothing closes, the navigation is only out of sight.
    EXPECT_TRUE(layout().state().isNavigationOpen);
    EXPECT_TRUE(layout().state().isPreviewOpen);
    EXPECT_EQ(mainIds(), QStringList{QStringLiteral("panel_workspace")});

    // Restored no larger than the screen (800 × 600 here): no panel fits beside the workspace.
    markWindowReady();
    ASSERT_LT(window->width(), 900);
    ASSERT_TRUE(waitUntil([&] {
        const DesktopLayoutState s = layout().state();
        return !s.isPreviewOpen && !s.isPropertiesOpen && !s.isNavigationOpen;
    }));

    // At 1280 the preview is the one that no longer fits.
    resizeTo(1280);
    setPanels(true, true, true);
    ASSERT_TRUE(waitUntil([&] { return !layout().state().isPreviewOpen; }));
    EXPECT_TRUE(layout().state().isNavigationOpen);
    EXPECT_TRUE(layout().state().isPropertiesOpen);

    resizeTo(900);
    ASSERT_TRUE(waitUntil([&] { return !layout().state().isNavigationOpen; }));
    EXPECT_TRUE(layout().state().isPropertiesOpen);
    EXPECT_FALSE(home->isAutoClosePending());
}

TEST_F(HomeScreenTest, NavigationPanelGrowsFromZeroToItsStoredWidthAndShrinksBeforeLeaving) {
    setPanels(false, false, false);
    runTask(layout().setNavigationWidth(300));
    showAt(1400);
    ASSERT_EQ(mainIds(), QStringList{QStringLiteral("panel_workspace")});

    // Every size the panel takes, from the one it arrives with: the animation may be well on
    // its way by the time the opening call returns.
    SplitViewController* main = home->mainController();
    const QString id = QStringLiteral("panel_navigation");
    QList<double> sizes;
    QPointer<SplitArea> seen;
    bool listedAtEverySize = true;
    const auto record = [&](SplitArea* area) {
        if (!area || area->id() != id)
            return;
        seen = area;
        const double size = area->size().value_or(-1);
        if (!sizes.isEmpty() && sizes.last() == size)
            return; // a change of its limits only
        sizes.append(size);
        listedAtEverySize = listedAtEverySize && main->ids().contains(id);
    };
    QObject::connect(main, &SplitViewController::areasChanged, [&] {
        if (SplitArea* area = main->areaById(id); area && area != seen)
            record(area);
    });
    QObject::connect(main, &SplitViewController::areaChanged, record);

    runTask(layout().setNavigationOpen(true));
    SplitArea* area = main->areaById(id);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return !home->isNavigationAnimating() && home->navigationAnimationValue() >= 1.0;
    }));
    EXPECT_EQ(area->size().value_or(-1), 300.0);
    EXPECT_EQ(area->min(), 180.0);
    EXPECT_EQ(area->max().value_or(-1), 360.0);
    ASSERT_GE(sizes.size(), 2);
    EXPECT_EQ(sizes.first(), 0.0);
    EXPECT_EQ(sizes.last(), 300.0);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));

    sizes = {300.0};
    auto closing = layout().setNavigationOpen(false);
    ASSERT_TRUE(waitUntil([&] { return !main->ids().contains(id); }));
    runTask(std::move(closing));
    EXPECT_EQ(home->navigationAnimationValue(), 0.0);
    // It shrank to nothing while still in the row, and left only then.
    ASSERT_GE(sizes.size(), 2);
    EXPECT_TRUE(listedAtEverySize);
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
    EXPECT_EQ(sizes.last(), 0.0);
}

TEST_F(HomeScreenTest, PublishTabShowsNeitherSidePanelAndClosesNothing) {
    showAt(1600);
    markWindowReady();
    resizeTo(1600);
    setPanels(true, true, true);
    ASSERT_TRUE(waitUntil([&] {
        return mainIds() == QStringList{QStringLiteral("panel_navigation"),
                                        QStringLiteral("panel_workspace"),
                                        QStringLiteral("panel_preview")};
    }));
    layout().setListTab(DesktopListTab::publish);
    ASSERT_TRUE(waitUntil([&] { return mainIds() == QStringList{QStringLiteral("panel_workspace")}; }));
    resizeTo(700);
    settle(50);
    EXPECT_TRUE(layout().state().isNavigationOpen);
    EXPECT_TRUE(layout().state().isPreviewOpen);
    EXPECT_TRUE(layout().state().isPropertiesOpen);
}

TEST_F(HomeScreenTest, NavigationToggleOpensTheSheetWhenThePanelDoesNotFit) {
    setPanels(false, true, false);
    showAt(1000);
    auto toggle = [&] {
        DesktopPanelToggleRequests::requestNavigation(*container, window->width());
    };

    toggle();
    ASSERT_TRUE(waitUntil([&] { return home->isNavigationSheetOpen(); }));
    EXPECT_FALSE(layout().state().isNavigationOpen);
    ASSERT_NE(home->navigationSheet(), nullptr);
    EXPECT_EQ(home->navigationSheet()->panelWidth(), 380.0);

    // A second toggle closes the sheet and still leaves the panel closed.
    toggle();
    ASSERT_TRUE(waitUntil([&] { return !home->isNavigationSheetOpen(); }));
    EXPECT_FALSE(layout().state().isNavigationOpen);

    // Resizing by a pixel closes it.
    toggle();
    ASSERT_TRUE(waitUntil([&] { return home->isNavigationSheetOpen(); }));
    resizeTo(1001);
    ASSERT_TRUE(waitUntil([&] { return !home->isNavigationSheetOpen(); }));

    // Another modal surface closes it through the dismiss counter.
    toggle();
    ASSERT_TRUE(waitUntil([&] { return home->isNavigationSheetOpen(); }));
    auto& modal = container->read(appModalLayerCoordinatorProvider);
    bool otherOpened = false;
    auto other = modal.requestOpen(AppModalSurfaceId::desktopSettings,
                                   [&]() -> QCoro::Task<void> {
                                       otherOpened = true;
                                       co_return;
                                   });
    ASSERT_TRUE(waitUntil([&] { return otherOpened && !home->isNavigationSheetOpen(); }));
}

TEST_F(HomeScreenTest, NavigationToggleOpensThePanelWhereItFits) {
    setPanels(false, false, false);
    showAt(1400);
    DesktopPanelToggleRequests::requestNavigation(*container, window->width());
    ASSERT_TRUE(waitUntil([&] { return layout().state().isNavigationOpen; }));
    EXPECT_FALSE(home->isNavigationSheetOpen());
    DesktopPanelToggleRequests::requestNavigation(*container, window->width());
    ASSERT_TRUE(waitUntil([&] { return !layout().state().isNavigationOpen; }));
}

TEST_F(HomeScreenTest, EditorShowsTheNoticeWhileTheOpenNavigationDoesNotFit) {
    setPanels(true, true, false);
    showAt(1000);
    ASSERT_NE(home->editorScreen(), nullptr);
    EXPECT_EQ(home->editorScreen()->layoutNotice().value_or(QString()),
              QStringLiteral(
                  "Navigation panel is temporarily hidden because the window is too narrow."));
    resizeTo(1400);
    EXPECT_FALSE(home->editorScreen()->layoutNotice().has_value());
}

TEST_F(HomeScreenTest, DividerDragEndStoresTheDraggedWidths) {
    setPanels(false, false, false);
    showAt(1400);
    SplitArea* list = home->workspaceController()->areaById(QStringLiteral("panel_note_list"));
    ASSERT_NE(list, nullptr);
    list->setSize(300.0);
    emit home->workspaceSplitView()->dividerDragEnded(0);
    ASSERT_TRUE(waitUntil([&] { return layout().state().noteListWidth == 300.0; }));
}

TEST(HomeScreenTitle, NarrowTitleFollowsTheView) {
    SpaceListWithCountOut spaces;
    SpaceItemWithCount work;
    work.space.id = QStringLiteral("s-work");
    work.space.name = QStringLiteral("Work");
    spaces.spaces = {work};
    const auto loaded = AsyncValue<SpaceListWithCountOut>::data(spaces);
    const auto loading = AsyncValue<SpaceListWithCountOut>::loading();
    struct Case {
        std::optional<QString> spaceId;
        const AsyncValue<SpaceListWithCountOut>* list;
        bool chinese;
        QString title;
    };
    const Case cases[] = {
        {std::nullopt, &loaded, false, QStringLiteral("All Notes")},
        {QStringLiteral("inbox"), &loaded, true, QStringLiteral("收件箱")},
        {QStringLiteral("trash"), &loaded, false, QStringLiteral("Trash")},
        {QStringLiteral("s-work"), &loaded, false, QStringLiteral("Work")},
        {QStringLiteral("s-work"), &loading, false, QStringLiteral("Space")},
        {QStringLiteral("s-work"), &loading, true, QStringLiteral("空间")},
        // A space that is not in the list never borrows another space's name.
        {QStringLiteral("s-gone"), &loaded, false, QStringLiteral("Space")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spaceId.value_or(QStringLiteral("<none>")).toStdString());
        FilterState filter;
        filter.spaceId = c.spaceId;
        testing_support::ScopedAppLanguage language(c.chinese ? QStringLiteral("zh_CN")
                                                              : QStringLiteral("en_US"));
        EXPECT_EQ(HomeScreen::appBarTitle(filter, *c.list), c.title);
    }
}

TEST_F(HomeScreenTest, NarrowAppBarFollowsFilterAndSelection) {
    showAt(500);
    auto button = [&](const QString& name) {
        return home->narrowAppBar() ? home->narrowAppBar()->findChild<QToolButton*>(name)
                                    : nullptr;
    };
    ASSERT_NE(button(QStringLiteral("homeMenuButton")), nullptr);
    EXPECT_NE(button(QStringLiteral("homeNewNoteButton")), nullptr);

    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("homeMenuButton")) != nullptr; }));
    QToolButton* newNote = button(QStringLiteral("homeNewNoteButton"));
    EXPECT_TRUE(newNote == nullptr || !newNote->isVisibleTo(home->narrowAppBar()));

    container->read(noteSelectionModeProvider).enable();
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("homeSelectAllButton")) != nullptr; }));
    // An empty list is never "all selected".
    EXPECT_EQ(button(QStringLiteral("homeSelectAllButton"))->text(), QStringLiteral("Select all"));
}

// Every change of a holder the screen follows used to rebuild the narrow app bar, and with it
// buttons a user might be pressing. Children are updated in place now; only the split view's
// own frames come and go with the panels.
TEST_F(HomeScreenTest, ChildrenSurviveEveryHolderChange) {
    for (const int width : {500, 1000}) {
        SCOPED_TRACE(width);
        showAt(width);
        QList<QPointer<QWidget>> before;
        for (QWidget* child : home->findChildren<QWidget*>()) {
            if (!child->objectName().startsWith(QStringLiteral("splitView")))
                before.append(child);
        }
        ASSERT_FALSE(before.isEmpty());

        NoteListEditorPatch row;
        row.noteId = QStringLiteral("n1");
        row.title = QStringLiteral("one");
        row.createdAt = row.updatedAt = QStringLiteral("2024-01-01T00:00:00Z");
        const struct {
            const char* what;
            std::function<void()> apply;
        } changes[] = {
            {"a row arrives", [&] { container->read(noteListProvider).patchOrUpsertFromEditor(row); }},
            {"selection mode", [&] { container->read(noteSelectionModeProvider).enable(); }},
            {"a row selected", [&] { container->read(selectedNoteIdsProvider).add(row.noteId); }},
            {"selection mode ends", [&] { container->read(noteSelectionModeProvider).disable(); }},
            {"tag filter", [&] { container->read(filterStateProvider).setTagFilter(QStringLiteral("work/")); }},
            {"trash", [&] { container->read(filterStateProvider).setFilter(QStringLiteral("trash")); }},
            {"publish tab", [&] { layout().setListTab(DesktopListTab::publish); }},
            {"notes tab", [&] { layout().setListTab(DesktopListTab::notes); }},
            {"note list width", [&] { runTask(layout().setNoteListWidth(300)); }},
            {"route", [&] { container->read(routerProvider).go(QStringLiteral("/note/new")); }},
            {"route back", [&] { container->read(routerProvider).go(QStringLiteral("/")); }},
        };
        for (const auto& change : changes) {
            SCOPED_TRACE(change.what);
            change.apply();
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (const QPointer<QWidget>& child : before)
                EXPECT_FALSE(child.isNull());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The app bar shown follows the changes all the same.
        if (!home->isWideLayout()) {
            auto* title = home->narrowAppBar()->findChild<QLabel*>(QStringLiteral("homeAppBarTitleText"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), QStringLiteral("Trash"));
        }
        container->read(filterStateProvider).setFilter(QStringLiteral("all"));
    }
}

TEST_F(HomeScreenTest, MenuButtonOpensTheDrawerWithTheSidebar) {
    showAt(500);
    auto* menu = home->narrowAppBar()->findChild<QToolButton*>(QStringLiteral("homeMenuButton"));
    ASSERT_NE(menu, nullptr);
    menu->click();
    ASSERT_NE(home->drawer(), nullptr);
    EXPECT_NE(home->drawer()->content()->objectName(), QString());
    ASSERT_TRUE(waitUntil([&] { return home->drawer()->progress() >= 1.0; }));
    home->drawer()->close();
    ASSERT_TRUE(waitUntil([&] { return home->drawer() == nullptr; }));

    // The drawer belongs to the narrow layout: widening the window closes it.
    menu = home->narrowAppBar()->findChild<QToolButton*>(QStringLiteral("homeMenuButton"));
    menu->click();
    ASSERT_NE(home->drawer(), nullptr);
    resizeTo(900);
    ASSERT_TRUE(waitUntil([&] { return home->drawer() == nullptr; }));
}

} // namespace

namespace {

void sendMouse(QWidget* target, QEvent::Type type, QPointF position, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, position, target->mapToGlobal(position), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST_F(HomeScreenTest, DrawerOpensByADragFromTheLeftThirdOnlyOnTheNotesTab) {
    showAt(540);
    QWidget* body = home->narrowBody();
    ASSERT_NE(body, nullptr);
    auto drag = [&](double fromX) {
        sendMouse(body, QEvent::MouseButtonPress, QPointF(fromX, 300), Qt::LeftButton,
                  Qt::LeftButton);
        sendMouse(body, QEvent::MouseMove, QPointF(fromX + 80, 305), Qt::NoButton,
                  Qt::LeftButton);
        sendMouse(body, QEvent::MouseButtonRelease, QPointF(fromX + 80, 305), Qt::LeftButton,
                  Qt::NoButton);
    };
    drag(400); // outside the left third
    EXPECT_EQ(home->drawer(), nullptr);
    layout().setListTab(DesktopListTab::publish);
    settle();
    drag(20);
    EXPECT_EQ(home->drawer(), nullptr);
    layout().setListTab(DesktopListTab::notes);
    settle();
    drag(20);
    ASSERT_NE(home->drawer(), nullptr);
}

} // namespace

namespace {

// The narrow app bar over a list the real core loaded.
class HomeScreenRealCoreTest : public HomeScreenTest {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        for (const char* text : {"# one", "# two", "# three"})
            runTask(testing_support::realCore().noteCreate(QString(), QString::fromUtf8(text),
                                                           std::nullopt, {}, QStringLiteral("{}"),
                                                           QStringLiteral("test-device")));
        HomeScreenTest::SetUp();
    }
    void configure(ProviderContainer& c) override {
        testing_support::useRealCore(c);
        testing_support::setCoreBootstrap(c, CoreLibraryBootstrapState::ready(documents));
    }

    QString documents;
};

TEST_F(HomeScreenRealCoreTest, SelectAllAndClearSelectionFollowTheLoadedList) {
    showAt(500);
    // The first frame loads the list for the current view.
    ASSERT_TRUE(waitUntil([&] { return container->read(noteListProvider).state().items.size() == 3; }));
    container->read(noteSelectionModeProvider).enable();
    auto toggle = [&] {
        return home->narrowAppBar()
                   ? home->narrowAppBar()->findChild<QToolButton*>(QStringLiteral("homeSelectAllButton"))
                   : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return toggle() != nullptr; }));
    EXPECT_EQ(toggle()->text(), QStringLiteral("Select all"));
    toggle()->click();
    ASSERT_TRUE(waitUntil([&] {
        return container->read(selectedNoteIdsProvider).state().size() == 3 && toggle() &&
               toggle()->text() == QStringLiteral("Clear selection");
    }));
    toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return container->read(selectedNoteIdsProvider).state().isEmpty(); }));

    // Leaving selection mode also clears what was picked.
    container->read(selectedNoteIdsProvider).add(container->read(noteListProvider).state().items[0].id);
    auto* exit = home->narrowAppBar()->findChild<QToolButton*>();
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Exit selection"));
    exit->click();
    EXPECT_FALSE(container->read(noteSelectionModeProvider).state());
    EXPECT_TRUE(container->read(selectedNoteIdsProvider).state().isEmpty());
}

class HomeScreenRecentNotesTest : public HomeScreenRealCoreTest {
protected:
    void configure(ProviderContainer& c) override {
        HomeScreenRealCoreTest::configure(c);
        const QString folder = testing_support::makeTempDir(QStringLiteral("home-recent"));
        c.overrideWith(recentOpenedNotesProvider, [folder](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(RecentOpenedNotesRepository(
                {[folder] { return folder; }, [folder] { return folder + QStringLiteral("/old"); },
                 [] { return QDateTime::currentMSecsSinceEpoch(); }}));
        });
    }

    // The switcher floats over the root navigator, as in the application.
    void hostOnNavigator() {
        auto* navigator = new Navigator;
        navigator->push(window->takeCentralWidget(), QStringLiteral("/"));
        window->setCentralWidget(navigator);
    }

    RecentOpenedNotesOverlayHost* overlay() const {
        return ui_events::findWidget<RecentOpenedNotesOverlayHost>(window.get());
    }
};

TEST_F(HomeScreenRecentNotesTest, TheSwitcherOpensAndTheChosenNoteOpensInTheEditor) {
    hostOnNavigator();
    showAt(1000);
    ASSERT_TRUE(waitUntil([&] { return container->read(noteListProvider).state().items.size() == 3; }));
    const QList<NoteItem> items = container->read(noteListProvider).state().items;
    auto& recent = container->read(recentOpenedNotesProvider);
    for (int i = 2; i >= 0; --i)
        runTask(recent.recordOpened(items[i].id, items[i].title));
    container->read(openedNoteIdProvider).setState(items[0].id);

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    home->openRecentNotesSwitcher();
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    RecentOpenedNotesContent* content = overlay()->content();
    EXPECT_EQ(content->shownNoteIds(), (QStringList{items[0].id, items[1].id, items[2].id}));
    EXPECT_TRUE(content->rowAt(0)->isSelected()) << "the open note is marked";
    ASSERT_TRUE(waitUntil([&] { return content->filterField()->hasFocus(); }));
    QTest::keyClicks(content->filterField(), items[2].title.left(3));
    ASSERT_EQ(content->shownNoteIds(), QStringList{items[2].id});
    QTest::keyClick(content->filterField(), Qt::Key_Return);

    EXPECT_TRUE(waitUntil([&] {
        // The key came from outside any event loop; its closed route is deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay() == nullptr;
    }));
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), items[2].id);
    QPlainTextEdit* text = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        text = home->editorScreen()->findChild<QPlainTextEdit*>();
        return text && text->isVisible() && text->toPlainText().contains(items[2].title);
    })) << "the editor shows the chosen note: "
        << (text ? text->toPlainText().toStdString() : std::string("no editor"));
    EXPECT_TRUE(waitUntil([&] { return text && text->hasFocus(); }))
        << "and has the focus: "
        << (QApplication::focusWidget()
                ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) +
                      QLatin1Char(' ') + QApplication::focusWidget()->objectName()
                : QStringLiteral("none"))
               .toStdString();
}

TEST_F(HomeScreenRecentNotesTest, OnANarrowWindowTheChosenNoteOpensOnItsOwnPage) {
    hostOnNavigator();
    showAt(500);
    ASSERT_TRUE(waitUntil([&] { return container->read(noteListProvider).state().items.size() == 3; }));
    const QString id = container->read(noteListProvider).state().items[1].id;
    runTask(container->read(recentOpenedNotesProvider).recordOpened(id, QStringLiteral("two")));
    home->openRecentNotesSwitcher();
    RecentOpenedNotesSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = ui_events::findWidget<RecentOpenedNotesSheet>(window.get());
        return sheet != nullptr;
    }));
    ui_events::mouseClick(sheet->content()->rowAt(0));
    EXPECT_TRUE(waitUntil([&] {
        return container->read(routerProvider).location() == Routes::noteDetail(id).location;
    }));
}

TEST_F(HomeScreenTest, NarrowTitleShowsTheTagUnderTheView) {
    showAt(500);
    container->read(filterStateProvider).setTagFilter(QStringLiteral("work/plans/"));
    QLabel* tagLine = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tagLine = home->narrowAppBar()
                      ? home->narrowAppBar()->findChild<QLabel*>(QStringLiteral("homeAppBarTagLine"))
                      : nullptr;
        return tagLine != nullptr;
    }));
    EXPECT_EQ(tagLine->text(), QStringLiteral("#work/plans"));
}

} // namespace
