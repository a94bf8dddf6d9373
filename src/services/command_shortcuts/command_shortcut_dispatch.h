#pragma once

#include "platform/service_provider.h"

#include <QString>

#include <functional>
#include <utility>

// Where a matched shortcut sends its command id: the command bus's dispatch. The handler
// answers whether a command ran; without one, dispatch answers false.
class CommandShortcutDispatch {
public:
    using Handler = std::function<bool(const QString& commandId)>;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    bool hasHandler() const { return bool(m_handler); }
    bool dispatch(const QString& commandId) const { return m_handler && m_handler(commandId); }

private:
    Handler m_handler;
};

inline const ServiceProvider<CommandShortcutDispatch> commandShortcutDispatchProvider;
