#pragma once

#include <QCoroTask>

#include <functional>

// The one slot through which a quit request reaches the note editor: the most recently created
// editor view puts its persist-on-exit operation here (save the open note, its view state and
// the last session) and takes it out again when it goes away.
class DesktopEditorExitPersistence {
public:
    using Hook = std::function<QCoro::Task<void>()>;

    // Registers `hook` in place of any earlier one; the returned id clears exactly this hook.
    static quint64 setPersistHook(Hook hook);
    // Empties the slot, but only while it still holds the hook registered under `id`.
    static void clearPersistHook(quint64 id);
    static bool hasPersistHook();

    // Awaits the registered hook, or completes at once when there is none. A failing hook is
    // logged: a quit must not stop on it.
    static QCoro::Task<void> persistAll();
};
