#pragma once

#include "models/command_palette/command_palette_entry.h"
#include "platform/service_provider.h"
#include "platform/state_container.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The one road of every command: a request is offered to the handlers in order until one
// answers that it handled it. An unhandled request is dropped without a message.
class CommandPaletteBus final {
public:
    using Handler = std::function<bool(const CommandExecuteRequest&)>;
    // Handlers are held by pointer so that one can be removed by identity.
    using HandlerRef = std::shared_ptr<const Handler>;

    static inline const QString kAppSource = QStringLiteral("app");
    static inline const QString kEditorSource = QStringLiteral("note_editor");

    CommandPaletteBus() = default;
    ~CommandPaletteBus();
    CommandPaletteBus(const CommandPaletteBus&) = delete;
    CommandPaletteBus& operator=(const CommandPaletteBus&) = delete;

    // Removes every handler of the source, then appends this one at the end.
    HandlerRef registerHandler(const QString& sourceId, Handler handler);
    void registerHandler(const QString& sourceId, HandlerRef handler);
    // Without a handler every handler of the source goes; with one, only that very one.
    void unregisterHandler(const QString& sourceId, const HandlerRef& handler = {});
    // Handlers may register or remove handlers while a request is offered: the request goes
    // on to the handlers that were in place when it was dispatched.
    void dispatch(const CommandExecuteRequest& request) const;
    void dispatch(const QString& commandId) const { dispatch(CommandExecuteRequest{commandId, {}}); }

    QStringList sourceIds() const;
    bool isEmpty() const { return m_handlers.empty(); }

private:
    struct Entry {
        QString sourceId;
        HandlerRef handler;
    };
    std::vector<Entry> m_handlers;
};

inline const ServiceProvider<CommandPaletteBus> commandPaletteBusProvider;

// Which note editor receives editor commands: the last one that claimed the slot.
class ActiveEditorCommandNotifier final
    : public StateNotifier<std::shared_ptr<const ActiveEditorCommandSlot>> {
public:
    ActiveEditorCommandNotifier() = default;

    // Makes `dispatcher` the active editor and returns its slot number (never reused).
    int claim(ActiveEditorCommandSlot::Dispatcher dispatcher);
    // Clears the slot only when it still carries `slotId`.
    void release(int slotId);
    // True when no editor holds the slot or `slotId` does.
    bool shouldAllowRegistryUnregister(int slotId) const;
    // False without an active editor, else the editor's answer.
    bool dispatch(const CommandExecuteRequest& request) const;

    int lastSlotId() const { return m_lastSlotId; }

private:
    int m_lastSlotId = 0;
};

inline const NotifierProvider<ActiveEditorCommandNotifier> activeEditorCommandSurfaceProvider;

// The screen that hosts the palette: its palette toggle, held by identity.
using CommandPaletteToggle = std::shared_ptr<const std::function<void()>>;

class CommandPaletteHostNotifier final : public StateNotifier<CommandPaletteToggle> {
public:
    CommandPaletteHostNotifier() = default;

    void attach(CommandPaletteToggle toggle) { setState(std::move(toggle)); }
    void detachIfMatches(const CommandPaletteToggle& toggle) {
        if (state() == toggle)
            setState(nullptr);
    }
};

inline const NotifierProvider<CommandPaletteHostNotifier> commandPaletteHostProvider;
