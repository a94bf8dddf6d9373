#include "widgets/command_palette/app_command_palette_bus.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/command_palette/command_palette_bus.h"
#include "widgets/space/open_space_selector.h"

#include <QLineEdit>
#include <QWidget>

void AppCommandPaletteBus::dispatch(ProviderContainer& container, const QString& commandId) {
    container.read(commandPaletteBusProvider).dispatch(CommandExecuteRequest{commandId, {}});
}

void AppCommandPaletteBus::dispatch(const QString& commandId, const QPointer<QWidget>&) {
    dispatch(m_ref.container(), commandId);
}

AppCommandActions::AppCommandActions() {
    openSpaceSelector = [](QWidget* context, ProviderContainer& container) {
        fireAndForget(::openSpaceSelector(context, container),
                      QStringLiteral("[CommandPalette] switch space"));
    };
    focusNoteListSearch = [](QWidget* context, ProviderContainer&) {
        if (!context)
            return;
        auto* field = context->window()->findChild<QLineEdit*>(QStringLiteral("noteListSearchField"));
        if (!field || !field->isVisible())
            return;
        field->setFocus(Qt::ShortcutFocusReason);
        field->selectAll();
    };
}
