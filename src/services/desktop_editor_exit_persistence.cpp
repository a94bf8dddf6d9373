#include "services/desktop_editor_exit_persistence.h"

#include "platform/logger.h"

namespace {

struct Slot {
    DesktopEditorExitPersistence::Hook hook;
    quint64 id = 0;
    quint64 lastId = 0;
};

Slot& slot() {
    static Slot instance;
    return instance;
}

} // namespace

quint64 DesktopEditorExitPersistence::setPersistHook(Hook hook) {
    Slot& s = slot();
    s.hook = std::move(hook);
    s.id = ++s.lastId;
    return s.id;
}

void DesktopEditorExitPersistence::clearPersistHook(quint64 id) {
    Slot& s = slot();
    if (s.id != id || id == 0)
        return;
    s.hook = nullptr;
    s.id = 0;
}

bool DesktopEditorExitPersistence::hasPersistHook() {
    return bool(slot().hook);
}

QCoro::Task<void> DesktopEditorExitPersistence::persistAll() {
    // A copy: the view may clear the slot while its hook runs.
    const Hook hook = slot().hook;
    if (!hook)
        co_return;
    try {
        co_await hook();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("退出前保存编辑器失败: "), e);
    }
}
