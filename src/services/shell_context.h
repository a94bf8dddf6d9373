#pragma once

#include <QString>

// What the small application services need of the view that calls them: whether it still
// exists, how wide its window is, and the navigation it can do. The router and the desktop
// settings dialog implement this for a real view; tests pass their own.
class ShellContext {
public:
    virtual ~ShellContext() = default;

    // The calling view still exists.
    virtual bool isMounted() const = 0;
    // The logical width of the whole window.
    virtual double windowWidth() const = 0;
    // The location shown now.
    virtual QString currentLocation() const = 0;
    // Replaces the current location (no way back).
    virtual void replaceLocation(const QString& location) = 0;
    // Shows the location on top of the current page.
    virtual void pushLocation(const QString& location) = 0;
    // Opens the desktop settings dialog at `initialRoute` ("/" or "/deploy").
    virtual void showDesktopSettings(const QString& initialRoute) = 0;
};

// Windows at least this wide get dialogs and the editor pane instead of full-screen routes.
inline constexpr double kDesktopModalMinWidth = 600;
