#include "widgets/common/modal/open_surface_modal.h"

#include "providers/app_modal_layer_coordinator.h"
#include "providers/command_shortcut_providers.h"

#include <exception>
#include <memory>

QCoro::Task<QVariant> showModalAsOpenSurface(QWidget* context, ProviderContainer& container,
                                             QString initialRoute,
                                             AdaptiveModal::RouteGenerator generator,
                                             AdaptiveModal::Options options) {
    const AppModalSurfaceId id = options.surfaceId.value();
    auto& layer = container.read(appModalLayerCoordinatorProvider);
    QPointer<AppModalLayerCoordinator> layerRef(&layer);
    auto result = std::make_shared<QVariant>();
    QPointer<QWidget> caller(context);
    ProviderContainer* owner = &container;
    AppModalLayerCoordinator::OpenFunction open =
        [caller, owner, initialRoute, generator, options, result]() -> QCoro::Task<void> {
        if (!caller)
            co_return;
        auto shown = AdaptiveModal::show(caller, *owner, initialRoute, generator, options);
        *result = co_await std::move(shown);
    };
    auto opening = layer.requestOpen(id, std::move(open));
    co_await std::move(opening);
    if (layerRef)
        layerRef->notifyClosed(id);
    co_return *result;
}

QCoro::Task<QVariant> showModalOverOpenSurface(QWidget* context, ProviderContainer& container,
                                               QString initialRoute,
                                               AdaptiveModal::RouteGenerator generator,
                                               AdaptiveModal::Options options) {
    const AppModalSurfaceId id = options.surfaceId.value();
    auto& layer = container.read(appModalLayerCoordinatorProvider);
    QPointer<AppModalLayerCoordinator> layerRef(&layer);
    layer.openOver(id);
    QVariant result;
    std::exception_ptr failure;
    try {
        auto shown = AdaptiveModal::show(context, container, std::move(initialRoute),
                                         std::move(generator), std::move(options));
        result = co_await std::move(shown);
    } catch (...) {
        failure = std::current_exception();
    }
    if (layerRef)
        layerRef->notifyClosed(id);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

UnsavedInputReport::UnsavedInputReport(ProviderContainer& container, QObject* owner)
    : QObject(owner), m_container(container) {}

UnsavedInputReport::~UnsavedInputReport() {
    if (m_unsaved && !m_container.isTearingDown())
        m_container.read(modalUnsavedInputProvider).setUnsaved(this, false);
}

void UnsavedInputReport::set(bool unsaved) {
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    m_container.read(modalUnsavedInputProvider).setUnsaved(this, unsaved);
}
