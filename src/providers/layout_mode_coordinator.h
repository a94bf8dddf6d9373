#pragma once

#include "platform/state_container.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class Router;

enum class LayoutMode { Wide, Narrow };

// Notices when the window crosses 600 logical pixels and cleans up: every switch closes all
// modal surfaces, and a switch to wide sends the full-screen routes back to "/". Its state is
// the mode it last saw (none before the first check).
class LayoutModeCoordinator final : public StateNotifier<std::optional<LayoutMode>> {
public:
    static constexpr double kWideMinWidth = 600;

    explicit LayoutModeCoordinator(Ref& ref);

    // Runs `callback` once after the current event-loop turn; calls made while one is pending
    // are dropped, so the many resize events of one drag make one check.
    void scheduleOnScreenWidthChanged(std::function<void()> callback);
    bool isCheckPending() const { return m_pending; }

    // The first call only records the mode; later calls that see another mode record it and
    // start the mode change without waiting for it.
    void onScreenWidthChanged(Router& router, double width);

    // Full-screen routes: "/note/…", exactly "/preview", "/settings…", "/webBrowser…",
    // "/publish-preview…".
    static bool shouldConvergeRoute(const QString& path);
    static bool shouldEmbedEditorInWideShell(const QString& path) {
        return !shouldConvergeRoute(path);
    }

private:
    QCoro::Task<void> _runLayoutModeChange(bool isWide, Router& router);

    bool m_pending = false;
};

inline const NotifierProvider<LayoutModeCoordinator> layoutModeCoordinatorProvider;
