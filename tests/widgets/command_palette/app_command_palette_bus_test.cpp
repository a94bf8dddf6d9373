#include "widgets/command_palette/app_command_palette_bus.h"

#include "providers/desktop_panel_toggle_requests.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

TEST(AppCommandPaletteBus, OnlyTheNavigationToggleFromAWideWindowBecomesARequest) {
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
        QWidget window;
        window.resize(c.windowWidth, 700);
        auto& bus = container.read(appCommandPaletteBusProvider);
        bus.dispatch(c.command, &window);
        EXPECT_EQ(container.read(desktopNavigationToggleRequestProvider).state(),
                  c.expectedRequests);
        EXPECT_EQ(bus.dispatched(), QStringList{c.command});
    }
}

TEST(AppCommandPaletteBus, AToggleWhoseWindowIsGoneChangesNothing) {
    ProviderContainer container;
    auto& bus = container.read(appCommandPaletteBusProvider);
    bus.dispatch(AppCommandPaletteBus::kToggleNavigation, QPointer<QWidget>());
    EXPECT_EQ(container.read(desktopNavigationToggleRequestProvider).state(), 0);
}

} // namespace
