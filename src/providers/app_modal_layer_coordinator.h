#pragma once

#include "platform/event_bus.h"
#include "platform/service_provider.h"
#include "platform/state_container.h"
#include "providers/app_modal_surface_id.h"

#include <QCoroTask>

#include <functional>
#include <optional>

struct AppModalLayerState {
    std::optional<AppModalSurfaceId> openSurface;
    // The surface a card was opened over (a form's own card): still open beneath it.
    std::optional<AppModalSurfaceId> beneath;

    bool operator==(const AppModalLayerState&) const = default;
};

// Asks every open surface whose id differs from `openingSurface` to close; with none, every
// surface that listens closes.
struct ModalDismissRequest {
    std::optional<AppModalSurfaceId> openingSurface;
};

// The modal event bus. Surfaces listen for ModalDismissRequest and close themselves.
class AppModalLayerEventBus final {
public:
    AppModalLayerEventBus() = default;
    ~AppModalLayerEventBus() { m_bus.close(); }
    AppModalLayerEventBus(const AppModalLayerEventBus&) = delete;
    AppModalLayerEventBus& operator=(const AppModalLayerEventBus&) = delete;

    EventBus& bus() { return m_bus; }

private:
    EventBus m_bus;
};

// Keeps at most one modal surface open. Opening one first tells every other open surface to
// close (a broadcast on the modal bus, then the two sheet counters), records it as the open
// one, then runs the caller's opening function. Every owner reports the end of its surface
// with notifyClosed.
class AppModalLayerCoordinator final : public StateNotifier<AppModalLayerState> {
public:
    using OpenFunction = std::function<QCoro::Task<void>()>;

    explicit AppModalLayerCoordinator(Ref& ref);

    // True once `open` has completed normally; false when the call closed the same surface
    // instead (it was already open) or when `open` failed (logged, not passed on).
    QCoro::Task<bool> requestOpen(AppModalSurfaceId id, OpenFunction open);
    // Records `id` (a card opened from the open surface or a page) as the open surface without
    // asking the one open now to close: that one is the open surface again once `id` has gone.
    void openOver(AppModalSurfaceId id);
    // The owner's report that its surface has gone; a late report of an older surface never
    // clears a newer one.
    void notifyClosed(AppModalSurfaceId id);
    // Closes every listening surface and records `id` as closed. A dismiss started while
    // another is still running returns at once.
    QCoro::Task<void> dismiss(AppModalSurfaceId id);
    // Closes everything, also the sheets driven by the counters (layout switches use it).
    QCoro::Task<void> dismissAll();

private:
    QCoro::Task<void> _dismissBeforeOpen(AppModalSurfaceId id);
    // Broadcasts the request, then waits one zero-length timer so that the listeners, which
    // receive it on a queued call, have closed their surfaces.
    QCoro::Task<void> _broadcastDismiss(std::optional<AppModalSurfaceId> openingSurface);
    void bumpNavigationSheetCounter();
    void bumpEditorSheetCounter();

    bool m_dismissInProgress = false;
};

inline const ServiceProvider<AppModalLayerEventBus> appModalLayerEventBusProvider;
inline const NotifierProvider<AppModalLayerCoordinator> appModalLayerCoordinatorProvider;
