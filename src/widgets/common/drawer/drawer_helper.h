#pragma once

#include <functional>

class QWidget;

// The start drawer of a screen (the narrow layout's navigation drawer) and how content inside
// it asks for it to close.
struct DrawerHelper {
    // Marks `drawer` as a start drawer; `close` closes it with its transition. The mark goes with
    // the widget.
    static void registerStartDrawer(QWidget* drawer, std::function<void()> close);
    // After the current event-loop turn, when `context` still exists and is shown: closes the
    // start drawer around it. Inside any other host nothing happens.
    static void closeDrawerDelayed(QWidget* context);
    // Whether `context` lies inside a start drawer now.
    static bool isInsideStartDrawer(const QWidget* context);
};
