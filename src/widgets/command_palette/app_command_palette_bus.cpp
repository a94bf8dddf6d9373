#include "widgets/command_palette/app_command_palette_bus.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "widgets/space/open_space_selector.h"
#include "widgets/space/space_dialogs.h"

void AppCommandPaletteBus::dispatch(const QString& commandId, const QPointer<QWidget>& context) {
    m_dispatched.append(commandId);
    if (commandId == kToggleNavigation) {
        DesktopPanelToggleRequests::requestNavigationFromContext(m_ref.container(), context);
        return;
    }
    if (commandId == kSwitchSpace) {
        fireAndForget(openSpaceSelector(context, m_ref.container()),
                      QStringLiteral("[AppCommandPaletteBus] switch space"));
        return;
    }
    if (commandId == kCreateSpace) {
        CreateAppSpace::show(context, m_ref.container());
        return;
    }
    appLog().debug(QStringLiteral("命令面板尚不可用，忽略命令: ") + commandId);
}
