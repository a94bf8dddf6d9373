/*
 * Follows the window's width and cleans up when it crosses from one layout to the other. A new
 * mode is recorded at once; a coroutine then leaves a full-screen route if the window became wide,
 * and closes the modal surfaces.
 */
#include "providers/layout_mode_coordinator.h"

#include "platform/async_task.h"
#include "platform/event_loop_turn.h"
#include "platform/logger.h"
#include "platform/router.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/routes.h"

#include <QPointer>
#include <QTimer>

LayoutModeCoordinator::LayoutModeCoordinator(Ref& ref) : StateNotifier(ref, std::nullopt) {}

void LayoutModeCoordinator::scheduleOnScreenWidthChanged(std::function<void()> callback) {
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this, callback = std::move(callback)] {
        // Cleared before the callback, so that the callback can schedule another check.
        m_pending = false;
        callback();
    });
}

void LayoutModeCoordinator::onScreenWidthChanged(Router& router, double width) {
    // The limit itself is wide: 600 gives Wide, 599.5 gives Narrow.
    const LayoutMode mode = width >= kWideMinWidth ? LayoutMode::Wide : LayoutMode::Narrow;
    if (!state()) {
        setState(mode);
        return;
    }
    if (*state() == mode)
        return;
    setState(mode);
    QPointer<Router> guard(&router);
    // Captures nothing: parameters are copied into the coroutine's frame, while captures would be
    // lost with the lambda.
    auto change = [](QPointer<LayoutModeCoordinator> self, bool isWide,
                     QPointer<Router> router) -> QCoro::Task<void> {
        if (self && router)
            co_await self->_runLayoutModeChange(isWide, *router);
    };
    fireAndForget(change(this, mode == LayoutMode::Wide, guard),
                  QStringLiteral("LayoutModeCoordinator mode change"));
}

bool LayoutModeCoordinator::shouldConvergeRoute(const QString& path) {
    // "/settings/x" matches, but "/note" without the second slash and "/preview/x" do not.
    return path.startsWith(QLatin1String("/note/")) || path == QLatin1String("/preview") ||
           path.startsWith(QLatin1String("/settings")) ||
           path.startsWith(QLatin1String("/webBrowser")) ||
           path.startsWith(QLatin1String("/publish-preview"));
}

QCoro::Task<void> LayoutModeCoordinator::_runLayoutModeChange(bool isWide, Router& router) {
    QPointer<LayoutModeCoordinator> self(this);
    try {
        if (isWide && shouldConvergeRoute(router.path())) {
            router.go(Routes::home());
            co_await nextEventLoopTurn();
        }
        // The notifier may have gone during the wait, and ref() needs it.
        if (!self)
            co_return;
        co_await ref().read(appModalLayerCoordinatorProvider).dismissAll();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("switching the layout mode failed: "), error);
    }
}
