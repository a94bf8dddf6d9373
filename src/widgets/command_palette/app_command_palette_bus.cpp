#include "widgets/command_palette/app_command_palette_bus.h"

#include "platform/logger.h"
#include "providers/desktop_panel_toggle_requests.h"

namespace {
QStringList& dispatched() {
    static QStringList ids;
    return ids;
}
} // namespace

void AppCommandPaletteBus::dispatch(ProviderContainer& container, const QString& commandId,
                                    const QPointer<QWidget>& context) {
    dispatched().append(commandId);
    if (commandId == kToggleNavigation) {
        DesktopPanelToggleRequests::requestNavigationFromContext(container, context);
        return;
    }
    appLog().debug(QStringLiteral("命令面板尚不可用，忽略命令: ") + commandId);
}

QStringList AppCommandPaletteBus::dispatchedForTesting() {
    return dispatched();
}

void AppCommandPaletteBus::clearDispatchedForTesting() {
    dispatched().clear();
}
