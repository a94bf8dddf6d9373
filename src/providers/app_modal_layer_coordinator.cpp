#include "providers/app_modal_layer_coordinator.h"

#include "platform/event_loop_turn.h"
#include "platform/logger.h"
#include "providers/desktop_panel_toggle_requests.h"

#include <QPointer>

namespace {

bool isEditorSheet(AppModalSurfaceId id) {
    return id == AppModalSurfaceId::propertiesSheet || id == AppModalSurfaceId::previewSheet;
}

} // namespace

AppModalLayerCoordinator::AppModalLayerCoordinator(Ref& ref)
    : StateNotifier(ref, AppModalLayerState{}) {}

QCoro::Task<bool> AppModalLayerCoordinator::requestOpen(AppModalSurfaceId id, OpenFunction open) {
    QPointer<AppModalLayerCoordinator> self(this);
    if (state().openSurface == id) {
        co_await dismiss(id);
        co_return false;
    }
    co_await _dismissBeforeOpen(id);
    if (!self)
        co_return false;
    setState(AppModalLayerState{id});
    try {
        co_await open();
        co_return true;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("opening the modal surface failed: ") + toString(id), error);
    } catch (...) {
        appLog().error(QStringLiteral("opening the modal surface failed: ") + toString(id),
                       StackTrace::current());
    }
    if (self)
        self->notifyClosed(id);
    co_return false;
}

QCoro::Task<void> AppModalLayerCoordinator::_dismissBeforeOpen(AppModalSurfaceId id) {
    QPointer<AppModalLayerCoordinator> self(this);
    co_await _broadcastDismiss(id);
    if (!self)
        co_return;
    if (id == AppModalSurfaceId::navigationSheet) {
        bumpEditorSheetCounter();
    } else if (isEditorSheet(id)) {
        bumpNavigationSheetCounter();
    } else {
        bumpNavigationSheetCounter();
        bumpEditorSheetCounter();
    }
    if (state().openSurface && *state().openSurface != id)
        notifyClosed(*state().openSurface);
}

void AppModalLayerCoordinator::openOver(AppModalSurfaceId id) {
    if (state().openSurface == id)
        return;
    setState(AppModalLayerState{id, state().openSurface});
}

void AppModalLayerCoordinator::notifyClosed(AppModalSurfaceId id) {
    if (state().openSurface == id)
        setState(AppModalLayerState{state().beneath, std::nullopt});
    else if (state().beneath == id)
        setState(AppModalLayerState{state().openSurface, std::nullopt});
}

QCoro::Task<void> AppModalLayerCoordinator::dismiss(AppModalSurfaceId id) {
    if (m_dismissInProgress)
        co_return;
    m_dismissInProgress = true;
    QPointer<AppModalLayerCoordinator> self(this);
    try {
        co_await _broadcastDismiss(std::nullopt);
        if (!self)
            co_return;
        if (id == AppModalSurfaceId::navigationSheet)
            bumpNavigationSheetCounter();
        else if (isEditorSheet(id))
            bumpEditorSheetCounter();
        notifyClosed(id);
    } catch (const std::exception& error) {
        if (self) {
            self->m_dismissInProgress = false;
            appLog().error(QStringLiteral("closing the modal surface failed: ") + toString(id),
                           error);
            self->notifyClosed(id);
        }
    }
    if (self)
        self->m_dismissInProgress = false;
}

QCoro::Task<void> AppModalLayerCoordinator::dismissAll() {
    QPointer<AppModalLayerCoordinator> self(this);
    co_await _broadcastDismiss(std::nullopt);
    if (!self)
        co_return;
    bumpNavigationSheetCounter();
    bumpEditorSheetCounter();
    setState(AppModalLayerState{});
}

QCoro::Task<void>
AppModalLayerCoordinator::_broadcastDismiss(std::optional<AppModalSurfaceId> openingSurface) {
    ref().read(appModalLayerEventBusProvider).bus().fire(ModalDismissRequest{openingSurface});
    co_await nextEventLoopTurn();
}

void AppModalLayerCoordinator::bumpNavigationSheetCounter() {
    ref().read(dismissNavigationAdaptiveSheetProvider).trigger();
}

void AppModalLayerCoordinator::bumpEditorSheetCounter() {
    ref().read(dismissEditorAdaptiveSheetProvider).trigger();
}
