/*
 * Checks how a change of screen width switches between the narrow and the wide layout, and what
 * the switch does to open modals and to the route. The fixture plays the modal surface itself: it
 * opens one whose coroutine ends only when a dismiss request on the event bus completes a shared
 * completer. Tests feed widths to the coordinator and read back the router, the modal state and
 * the number of dismiss requests. The first width is only recorded, so a switch needs a second
 * one. The last test covers the panel toggle counters without the fixture.
 */
#include "providers/layout_mode_coordinator.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "platform/completer.h"
#include "platform/router.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/router_provider.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace {

using testing_support::waitUntil;

TEST(LayoutModeCoordinatorTest, FullScreenRoutesAreTheOnesThatConverge) {
    // Near misses matter here: "/previewer" and "/preview/x" do not converge although "/preview"
    // does, while "/settings/theme" converges like its parent. A plain prefix check would fail the
    // table.
    const std::pair<const char*, bool> cases[] = {
        {"/", false},           {"/note/abc", true},          {"/note", false},
        {"/preview", true},     {"/previewer", false},        {"/preview/x", false},
        {"/pdf-export", false}, {"/settings", true},          {"/settings/theme", true},
        {"/webBrowser", true},  {"/publish-preview/3", true},
    };
    for (const auto& [path, converge] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(LayoutModeCoordinator::shouldConvergeRoute(path), converge);
        EXPECT_EQ(LayoutModeCoordinator::shouldEmbedEditorInWideShell(path), !converge);
    }
}

class LayoutSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        provideAppRoutes(container);
        provideFeatureLinks(container);
        container.read(appModalLayerEventBusProvider)
            .bus()
            .on<ModalDismissRequest>(&context, [this](const ModalDismissRequest&) {
                ++dismissRequests;
                closed.complete(true);
            });
    }

    // Opens a surface that stays open until a dismiss request reaches it.
    void openSurface() {
        // Each opening needs a new completer, since one completed earlier would let the surface
        // end at once.
        closed = Completer<bool>();
        // Both values are parameters and not captures, because the coroutine outlives this lambda,
        // which goes when openSurface returns. The copied completer must share its state with the
        // member, which is the one the listener completes.
        auto open = [](AppModalLayerCoordinator& coordinator,
                       Completer<bool> closed) -> QCoro::Task<void> {
            AppModalLayerCoordinator::OpenFunction opener = [closed]() -> QCoro::Task<void> {
                co_await closed.future();
            };
            auto request = coordinator.requestOpen(AppModalSurfaceId::desktopSettings, opener);
            co_await request;
        };
        open(modals(), closed);
        ASSERT_TRUE(waitUntil([&] { return modals().state().openSurface.has_value(); }));
        // Requests published up to here do not count towards the switch under test.
        dismissRequests = 0;
    }

    AppModalLayerCoordinator& modals() { return container.read(appModalLayerCoordinatorProvider); }
    LayoutModeCoordinator& layout() { return container.read(layoutModeCoordinatorProvider); }
    Router& router() { return container.read(routerProvider); }

    ProviderContainer container;
    QObject context;
    Completer<bool> closed;
    int dismissRequests = 0;
};

TEST_F(LayoutSwitchTest, WideningOnAFullScreenRouteGoesHomeAndClosesModals) {
    layout().onScreenWidthChanged(router(), 500); // first look: only recorded
    EXPECT_EQ(layout().state(), LayoutMode::Narrow);
    router().go("/note/n1");
    openSurface();

    layout().onScreenWidthChanged(router(), 700);
    EXPECT_EQ(layout().state(), LayoutMode::Wide);
    EXPECT_TRUE(waitUntil([&] { return !modals().state().openSurface; }));
    EXPECT_EQ(router().location(), "/");
    // At least one and not exactly one: how many requests a switch sends is left open.
    EXPECT_GE(dismissRequests, 1);
}

TEST_F(LayoutSwitchTest, WideningOnOtherRoutesStaysThere) {
    for (const char* location : {"/preview/extra", "/pdf-export"}) {
        SCOPED_TRACE(location);
        // In the first turn 500 is only recorded; in the second it narrows from 700, so that the
        // next width widens again.
        layout().onScreenWidthChanged(router(), 500);
        router().go(location);
        layout().onScreenWidthChanged(router(), 700);
        ASSERT_TRUE(waitUntil([&] { return dismissRequests > 0; }));
        EXPECT_EQ(router().path(), QString::fromUtf8(location).section('?', 0, 0));
        dismissRequests = 0;
    }
}

TEST_F(LayoutSwitchTest, NarrowingClosesModalsWithoutNavigating) {
    // The first look records Wide, so 500 is the switch.
    layout().onScreenWidthChanged(router(), 800);
    router().go("/settings");
    openSurface();
    layout().onScreenWidthChanged(router(), 500);
    EXPECT_TRUE(waitUntil([&] { return !modals().state().openSurface; }));
    EXPECT_EQ(router().location(), "/settings");
}

TEST_F(LayoutSwitchTest, FirstLookAndUnchangedModeDoNothing) {
    router().go("/note/n1");
    layout().onScreenWidthChanged(router(), 900);
    // 650 is still wide, like 900, so the mode does not change.
    layout().onScreenWidthChanged(router(), 650);
    // An effect that must not happen cannot be waited for, so two rounds of events give deferred
    // work its chance to run.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(router().location(), "/note/n1");
    EXPECT_EQ(dismissRequests, 0);
}

TEST_F(LayoutSwitchTest, ChecksScheduledWithinOneTurnRunOnce) {
    int runs = 0;
    layout().scheduleOnScreenWidthChanged([&] { ++runs; });
    layout().scheduleOnScreenWidthChanged([&] { ++runs; });
    EXPECT_TRUE(layout().isCheckPending());
    ASSERT_TRUE(waitUntil([&] { return !layout().isCheckPending(); }));
    EXPECT_EQ(runs, 1);
    // Once the pending check has run, a new one must be accepted, which brings the count to 2.
    layout().scheduleOnScreenWidthChanged([&] { ++runs; });
    EXPECT_TRUE(waitUntil([&] { return runs == 2; }));
}

TEST(DesktopPanelToggleRequestsTest, RequestsCountOnlyInTheWideLayout) {
    ProviderContainer container;
    auto preview = [&] { return container.read(desktopPreviewToggleRequestProvider).state(); };
    DesktopPanelToggleRequests::requestPreview(container, 599);
    EXPECT_EQ(preview(), 0);
    DesktopPanelToggleRequests::requestPreview(container, 600);
    EXPECT_EQ(preview(), 1);

    auto window = std::make_unique<QWidget>();
    window->resize(800, 600);
    QPointer<QWidget> context(window.get());
    DesktopPanelToggleRequests::requestNavigationFromContext(container, context);
    EXPECT_EQ(container.read(desktopNavigationToggleRequestProvider).state(), 1);
    window.reset();
    // The QPointer is null now that the window is gone, so the request is dropped and the counter
    // stays at 1.
    DesktopPanelToggleRequests::requestNavigationFromContext(container, context);
    EXPECT_EQ(container.read(desktopNavigationToggleRequestProvider).state(), 1);
}

} // namespace
