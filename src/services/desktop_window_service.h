#pragma once

#include "platform/completer.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMainWindow;

// The main window's set-up, its geometry from the previous run, and the writes that keep that
// geometry stored. The main window is handed over once by bootstrap().
class DesktopWindowService final {
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 720;
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 500;
    static constexpr int kMaximumRestoredExtent = 10000;
    static constexpr int kPersistDebounceMs = 400;
    // The top-left square of the window that must overlap some screen for a stored position to
    // be used: enough of the title bar to grab the window with the mouse.
    static constexpr int kVisibleCornerExtent = 48;

    static constexpr const char* kMaximizedKey = "desktop_window_maximized_v1";
    static constexpr const char* kWidthKey = "desktop_window_width_v1";
    static constexpr const char* kHeightKey = "desktop_window_height_v1";
    static constexpr const char* kXKey = "desktop_window_x_v1";
    static constexpr const char* kYKey = "desktop_window_y_v1";

    // The geometry stored by the previous run.
    struct SavedState {
        bool maximized = false;
        std::optional<QPointF> position;
        QSizeF size;
        bool operator==(const SavedState&) const = default;
    };

    // Remembers `window`, sets its minimum size and title. Closing is intercepted by
    // DesktopWindowLifecycle, which filters the window's close events.
    DesktopWindowService();
    ~DesktopWindowService();
    DesktopWindowService(const DesktopWindowService&) = delete;
    DesktopWindowService& operator=(const DesktopWindowService&) = delete;

    QCoro::Task<void> bootstrap(QMainWindow* window);
    // Applies the stored size, position and maximized state (or the default size), shows and
    // focuses the window and completes whenReady(). A null `window` uses the bootstrapped one.
    QCoro::Task<void> restoreAndShowOnColdStart(QMainWindow* window);

    // Restarts the debounce: persistNow() runs once, 400 ms after the last call.
    void schedulePersist();
    // Stores the maximized flag and, for a normal window, its size and position. Never throws.
    QCoro::Task<void> persistNow();

    // Completes once restoreAndShowOnColdStart() has shown the window; any number of awaits,
    // never fails.
    QCoro::Task<void> whenReady() const;
    bool isReady() const { return m_ready; }
    // Calls `ready` on a later turn once the window is shown, unless `context` went first. Unlike
    // an await of whenReady(), a window that never shows leaves nothing waiting behind.
    void onReady(QObject* context, std::function<void()> ready);

    // The stored geometry, or none when nothing usable is stored. Never throws.
    static std::optional<SavedState> readSavedState();

    // Whether this platform lets the application place its window: Wayland compositors ignore
    // positions a client asks for, so only size and maximized state apply there.
    bool windowPlacementSupported() const;
    // Whether a window whose frame starts at `topLeft` would show its corner on some screen.
    static bool positionIsOnScreen(const QPointF& topLeft);

    // What a restored window of `wanted` size takes on a screen whose free area is `room`: no
    // more than the room in either direction, and a minimum size that gives way where the room
    // is smaller than it. An empty room (no screen) changes nothing.
    struct ScreenFit {
        QSize size;
        QSize minimum;
        bool operator==(const ScreenFit&) const = default;
    };
    static ScreenFit fitToScreen(const QSize& wanted, const QSize& room);

    QMainWindow* window() const;

    // Forces windowPlacementSupported(); none goes back to asking the platform.
    void setWindowPlacementSupportedForTesting(std::optional<bool> supported) {
        m_placementOverride = supported;
    }

private:
    QPointer<QMainWindow> m_window;
    QTimer m_persistTimer;
    bool m_ready = false;
    Completer<bool> m_readyCompleter;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_readyCallbacks;
    std::optional<bool> m_placementOverride;
};

inline const ServiceProvider<DesktopWindowService> desktopWindowServiceProvider;
