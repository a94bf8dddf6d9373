#include "widgets/common/modal/modal_dismiss_listener.h"

#include "providers/app_modal_layer_coordinator.h"

ModalDismissListener::ModalDismissListener(ProviderContainer& container,
                                           std::optional<AppModalSurfaceId> surfaceId,
                                           std::function<void()> onDismiss, QObject* parent)
    : QObject(parent), m_surfaceId(surfaceId), m_onDismiss(std::move(onDismiss)) {
    m_subscription = container.read(appModalLayerEventBusProvider)
                         .bus()
                         .on<ModalDismissRequest>(this, [this](const ModalDismissRequest& request) {
                             if (request.openingSurface != m_surfaceId && m_onDismiss)
                                 m_onDismiss();
                         });
}
