#pragma once

#include "platform/event_bus.h"
#include "providers/app_modal_surface_id.h"

#include <QObject>

#include <functional>
#include <optional>

class ProviderContainer;

// Closes a surface when the modal layer asks the others to close: every request that names
// another surface (or none) calls `onDismiss`. It ends with its parent.
class ModalDismissListener final : public QObject {
public:
    ModalDismissListener(ProviderContainer& container, std::optional<AppModalSurfaceId> surfaceId,
                         std::function<void()> onDismiss, QObject* parent);

private:
    std::optional<AppModalSurfaceId> m_surfaceId;
    std::function<void()> m_onDismiss;
    EventBus::Subscription m_subscription;
};
