// The space selector is reached from the home screen: the "switch space" shortcut on the desktop
// shell, the title of the narrow layout.

#include "widgets/home/home_screen.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_shortcut_providers.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "support/core_bootstrap.h"
#include "support/quiet_home_launch.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"
#include "widgets/command_palette/command_palette_root_shortcuts.h"
#include "widgets/spaces/space_selector_content.h"

#include <QAction>
#include <QLineEdit>
#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Builds one home screen on a started core for each test. The test body and the widgets share a
// single ProviderContainer, so a test can act through the window and then read the result from the
// providers, or set a provider and watch what follows.
class HomeSwitchSpaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings outlive a single test, so they are cleared before anything can read
        // them.
        QSettings().clear();
        documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
        testing_support::useRealCore(*container);
        testing_support::setCoreBootstrap(*container,
                                          CoreLibraryBootstrapState::ready(documents));
        // The space is created before any widget exists, so the selector has a space named Work to
        // find from the start.
        runTask(container->read(spaceListNotifierProvider).createSpace(QStringLiteral("Work")));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The application's command layers around the pages, as the running application has.
        navigator = new Navigator;
        auto* lifecycle = new AppCommandPaletteLifecycle(*container, navigator);
        // Adding the shortcuts widget to the layout makes the window its parent, so resetting the
        // window also deletes it.
        layout->addWidget(new CommandPaletteRootShortcuts(*container, lifecycle));
        home = new HomeScreen(*container, testing_support::quietHomeLaunch());
        navigator->push(home, "/");
    }
    // The widgets were built with a reference to the container, so the window has to go first. The
    // raw navigator and home pointers must not be used after this.
    void TearDown() override {
        window.reset();
        container.reset();
    }
    // The width picks the layout under test: 1200 for the desktop shell, 500 for the narrow one.
    // Waiting for activation matters because keyboard focus and shortcuts depend on an active
    // window.
    void showAt(int width) {
        window->resize(width, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Searches the window's whole object tree and gives null while no selector is in it, so the
    // tests wait for a non-null result before using it.
    SpaceSelectorContent* selector() { return window->findChild<SpaceSelectorContent*>(); }
    // An empty optional means that no modal surface is open.
    std::optional<AppModalSurfaceId> openSurface() {
        return container->read(appModalLayerCoordinatorProvider).state().openSurface;
    }

    QString documents;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    HomeScreen* home = nullptr;
};

} // namespace

TEST_F(HomeSwitchSpaceTest, ShortcutOpensTheOverlayAndAChoiceChangesTheView) {
    showAt(1200);
    // Until the bindings hold an entry for this command its label is empty, and a key pressed that
    // early would have nothing to match.
    ASSERT_TRUE(waitUntil([&] {
        return container->read(commandShortcutBindingsProvider)
                   .bindingsOrEmpty()
                   .labelFor(AppCommandPaletteBus::kSwitchSpace)
                   .size() > 0;
    }));
    // No widget may have the focus yet, in which case the window itself receives the key.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : window.get(), Qt::Key_O,
                    Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return selector() != nullptr; }));
    EXPECT_EQ(openSurface(), AppModalSurfaceId::spaceSelectorOverlay);
    // The selector can appear before its rows do, so typing waits for the full directory of four.
    ASSERT_TRUE(waitUntil([&] { return selector()->directoryRows().size() == 4; }));
    QTest::keyClicks(selector()->filterField(), QStringLiteral("work"));
    QTest::keyClick(selector()->filterField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !openSurface(); }));
    // Only the kind of view is checked here, not which space was chosen.
    EXPECT_EQ(container->read(filterStateProvider).state().type(), FilterType::space);

    // The shortcut again while it is open closes it.
    AppCommandPaletteBus::dispatch(*container, AppCommandPaletteBus::kSwitchSpace);
    // The second dispatch must meet an open surface, otherwise it would be another request to
    // open.
    ASSERT_TRUE(waitUntil([&] { return openSurface().has_value(); }));
    AppCommandPaletteBus::dispatch(*container, AppCommandPaletteBus::kSwitchSpace);
    EXPECT_TRUE(waitUntil([&] { return !openSurface(); }));
}

TEST_F(HomeSwitchSpaceTest, NarrowTitleOpensTheSheet) {
    showAt(500);
    QWidget* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The bar is looked up again at each poll, since it may be null at first.
        title = home->narrowAppBar() ? home->narrowAppBar()->findChild<QWidget*>(
                                           QStringLiteral("homeAppBarTitle"))
                                     : nullptr;
        return title != nullptr;
    }));
    QTest::mouseClick(title, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return selector() != nullptr; }));
    EXPECT_EQ(openSurface(), AppModalSurfaceId::spaceSelectorSheet);
    // The sheet focuses no row until the keyboard is used.
    EXPECT_FALSE(selector()->focusedIndex());
}

namespace {

// A search goes on when the view changes; the trash is not searched.
TEST_F(HomeSwitchSpaceTest, AChangedViewKeepsTheSearchExceptTheTrash) {
    showAt(1200);
    auto& list = container->read(noteListProvider);
    // Starts the search directly on the list with a default filter, without going through a search
    // field.
    runTask(list.refresh(FilterState{}, QStringLiteral("plans")));
    ASSERT_EQ(list.state().searchQuery, QStringLiteral("plans"));

    container->read(filterStateProvider).setFilter(QStringLiteral("inbox"));
    // The new view's list is loaded after the next frame.
    waitUntil([] { return false; }, 200);
    // isLoading is also false before the new load begins, so this check alone could pass on the
    // old list. The 200 ms wait above, whose condition is never true, lets events run until the
    // load has had time to start.
    ASSERT_TRUE(waitUntil([&] { return !list.state().isLoading; }));
    EXPECT_EQ(list.state().searchQuery, QStringLiteral("plans"));

    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    // No pause is needed here: the query is still "plans" at this point, so the condition can only
    // become true once it is cleared.
    EXPECT_TRUE(waitUntil([&] { return !list.state().hasSearchQuery(); }));
}

} // namespace
