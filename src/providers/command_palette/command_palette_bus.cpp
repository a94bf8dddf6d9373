#include "providers/command_palette/command_palette_bus.h"

#include <algorithm>

CommandPaletteBus::~CommandPaletteBus() {
    m_handlers.clear();
}

CommandPaletteBus::HandlerRef CommandPaletteBus::registerHandler(const QString& sourceId,
                                                                 Handler handler) {
    auto ref = std::make_shared<const Handler>(std::move(handler));
    registerHandler(sourceId, ref);
    return ref;
}

void CommandPaletteBus::registerHandler(const QString& sourceId, HandlerRef handler) {
    unregisterHandler(sourceId);
    m_handlers.push_back(Entry{sourceId, std::move(handler)});
}

void CommandPaletteBus::unregisterHandler(const QString& sourceId, const HandlerRef& handler) {
    std::erase_if(m_handlers, [&](const Entry& entry) {
        return entry.sourceId == sourceId && (!handler || entry.handler == handler);
    });
}

void CommandPaletteBus::dispatch(const CommandExecuteRequest& request) const {
    // A copy: a handler may change the list (an editor claiming or leaving, the root going).
    const std::vector<Entry> handlers = m_handlers;
    for (const Entry& entry : handlers) {
        if (entry.handler && (*entry.handler)(request))
            return;
    }
}

QStringList CommandPaletteBus::sourceIds() const {
    QStringList ids;
    for (const Entry& entry : m_handlers)
        ids.append(entry.sourceId);
    return ids;
}

int ActiveEditorCommandNotifier::claim(ActiveEditorCommandSlot::Dispatcher dispatcher) {
    ++m_lastSlotId;
    setState(std::make_shared<const ActiveEditorCommandSlot>(
        ActiveEditorCommandSlot{m_lastSlotId, std::move(dispatcher)}));
    return m_lastSlotId;
}

void ActiveEditorCommandNotifier::release(int slotId) {
    if (state() && state()->slotId == slotId)
        setState(nullptr);
}

bool ActiveEditorCommandNotifier::shouldAllowRegistryUnregister(int slotId) const {
    return !state() || state()->slotId == slotId;
}

bool ActiveEditorCommandNotifier::dispatch(const CommandExecuteRequest& request) const {
    // The slot is kept alive while its dispatcher runs, even if it releases the slot.
    const std::shared_ptr<const ActiveEditorCommandSlot> slot = state();
    if (!slot || !slot->dispatcher)
        return false;
    return slot->dispatcher(request);
}
