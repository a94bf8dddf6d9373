#include "providers/desktop_panel_toggle_requests.h"

namespace {

void request(ProviderContainer& container,
             const NotifierProvider<DesktopPanelToggleCounterNotifier>& counter,
             double windowWidth) {
    if (windowWidth >= DesktopPanelToggleRequests::kWideLayoutMinWidth)
        container.read(counter).bump();
}

void requestFrom(ProviderContainer& container,
                 const NotifierProvider<DesktopPanelToggleCounterNotifier>& counter,
                 const QPointer<QWidget>& context) {
    if (context)
        request(container, counter, context->window()->width());
}

} // namespace

void DesktopPanelToggleRequests::requestNavigation(ProviderContainer& container, double width) {
    request(container, desktopNavigationToggleRequestProvider, width);
}

void DesktopPanelToggleRequests::requestProperties(ProviderContainer& container, double width) {
    request(container, desktopPropertiesToggleRequestProvider, width);
}

void DesktopPanelToggleRequests::requestPreview(ProviderContainer& container, double width) {
    request(container, desktopPreviewToggleRequestProvider, width);
}

void DesktopPanelToggleRequests::requestNavigationFromContext(ProviderContainer& container,
                                                              const QPointer<QWidget>& context) {
    requestFrom(container, desktopNavigationToggleRequestProvider, context);
}

void DesktopPanelToggleRequests::requestPropertiesFromContext(ProviderContainer& container,
                                                              const QPointer<QWidget>& context) {
    requestFrom(container, desktopPropertiesToggleRequestProvider, context);
}

void DesktopPanelToggleRequests::requestPreviewFromContext(ProviderContainer& container,
                                                           const QPointer<QWidget>& context) {
    requestFrom(container, desktopPreviewToggleRequestProvider, context);
}
