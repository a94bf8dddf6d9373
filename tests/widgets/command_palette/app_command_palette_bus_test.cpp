/*
 * Checks which palette commands become a navigation toggle request, and that none does once the
 * root widget is gone. Both tests put an AppCommandPaletteLifecycle on a container of their own,
 * dispatch a command and read the request count back from that container.
 */
#include "widgets/common/command_palette/app_command_palette_bus.h"

#include "providers/command_palette/command_palette_bus.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "widgets/common/feature_links.h"
#include "widgets/command_palette/app_command_palette_lifecycle.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace {

TEST(AppCommandPaletteBus, OnlyTheNavigationToggleFromAWideWindowBecomesARequest) {
    // The first two rows differ in width alone: the same command counts 1 request at 900 and 0 at
    // 599.
    struct Case {
        const char* name;
        QString command;
        int windowWidth;
        int expectedRequests;
    } cases[] = {
        {"toggle in a wide window", AppCommandPaletteBus::kToggleNavigation, 900, 1},
        {"toggle in a narrow window", AppCommandPaletteBus::kToggleNavigation, 599, 0},
        {"switch space", AppCommandPaletteBus::kSwitchSpace, 900, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderContainer container;
        bool selectorOpened = false;
        // Switching space goes through this replaceable link, so a flag is enough to see it
        // answered.
        container.read(featureLinksProvider).openSpaceSelector =
            [&selectorOpened](QWidget*, ProviderContainer&) { selectorOpened = true; };
        AppCommandPaletteLifecycle window(container, nullptr);
        window.resize(c.windowWidth, 700);
        container.read(appCommandPaletteBusProvider).dispatch(c.command, &window);
        EXPECT_EQ(container.read(desktopNavigationToggleRequestProvider).state(),
                  c.expectedRequests);
        EXPECT_EQ(selectorOpened, c.command == AppCommandPaletteBus::kSwitchSpace);
    }
}

TEST(AppCommandPaletteBus, AToggleAfterTheRootHasGoneChangesNothing) {
    ProviderContainer container;
    auto window = std::make_unique<AppCommandPaletteLifecycle>(container, nullptr);
    window->resize(900, 700);
    // Destroying the root must empty the bus, so the dispatch below meets no handler and the count
    // stays at its initial 0.
    window.reset();
    EXPECT_TRUE(container.read(commandPaletteBusProvider).isEmpty());
    AppCommandPaletteBus::dispatch(container, AppCommandPaletteBus::kToggleNavigation);
    EXPECT_EQ(container.read(desktopNavigationToggleRequestProvider).state(), 0);
}

} // namespace
