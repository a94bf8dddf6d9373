#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>

#include <functional>

// The one slot through which a quit request reaches the note editor: the most recently created
// editor view puts its persist-on-exit operation here (save the open note, its view state and
// the last session) and takes it out again when it goes away.
class DesktopEditorExitPersistence final {
public:
    using Hook = std::function<QCoro::Task<void>()>;

    // Registers `hook` in place of any earlier one; the returned id clears exactly this hook.
    quint64 setPersistHook(Hook hook);
    // Empties the slot, but only while it still holds the hook registered under `id`.
    void clearPersistHook(quint64 id);
    bool hasPersistHook() const { return bool(m_hook); }

    // Awaits the registered hook, or completes at once when there is none. A failing hook is
    // logged: a quit must not stop on it.
    QCoro::Task<void> persistAll();

private:
    Hook m_hook;
    quint64 m_id = 0;
    quint64 m_lastId = 0;
};

inline const ServiceProvider<DesktopEditorExitPersistence> desktopEditorExitPersistenceProvider;
