#include "widgets/common/modal/open_surface_modal.h"

#include "providers/app_modal_layer_coordinator.h"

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
