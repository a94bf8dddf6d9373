/*
 * Wraps a command id in a CommandExecuteRequest with an empty second field and dispatches it on
 * the container's bus; the member overload forwards here.
 */
#include "widgets/common/command_palette/app_command_palette_bus.h"

#include "platform/state_container.h"
#include "providers/command_palette/command_palette_bus.h"

#include <QWidget>

void AppCommandPaletteBus::dispatch(ProviderContainer& container, const QString& commandId) {
    container.read(commandPaletteBusProvider).dispatch(CommandExecuteRequest{commandId, {}});
}

void AppCommandPaletteBus::dispatch(const QString& commandId, const QPointer<QWidget>&) {
    dispatch(m_ref.container(), commandId);
}
