#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>

#include <functional>
#include <map>

// How a quit request reaches the note editors: each open editor view puts its persist-on-exit
// operation here (save the open note, its view state and the last session) and takes it out
// again when it goes away; a quit runs all of them.
class DesktopEditorExitPersistence final {
public:
    using Hook = std::function<QCoro::Task<void>()>;

    // Registers `hook` beside the other live ones (every open editor saves on quit); the
    // returned id clears exactly this hook.
    quint64 setPersistHook(Hook hook);
    // Removes the hook registered under `id`, if it is still there.
    void clearPersistHook(quint64 id);
    bool hasPersistHook() const { return !m_hooks.empty(); }

    // Awaits every live hook in the order they were registered, or completes at once when
    // there is none. A failing hook is logged and the others still run. True when every hook
    // succeeded: on false, the quit asks before it loses what could not be saved.
    QCoro::Task<bool> persistAll();

private:
    std::map<quint64, Hook> m_hooks;
    quint64 m_lastId = 0;
};

inline const ServiceProvider<DesktopEditorExitPersistence> desktopEditorExitPersistenceProvider;
