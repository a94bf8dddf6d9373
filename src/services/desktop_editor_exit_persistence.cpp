#include "services/desktop_editor_exit_persistence.h"

#include "platform/logger.h"

quint64 DesktopEditorExitPersistence::setPersistHook(Hook hook) {
    m_hook = std::move(hook);
    m_id = ++m_lastId;
    return m_id;
}

void DesktopEditorExitPersistence::clearPersistHook(quint64 id) {
    if (m_id != id || id == 0)
        return;
    m_hook = nullptr;
    m_id = 0;
}

QCoro::Task<void> DesktopEditorExitPersistence::persistAll() {
    // A copy: the view may clear the slot while its hook runs.
    const Hook hook = m_hook;
    if (!hook)
        co_return;
    try {
        co_await hook();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("退出前保存编辑器失败: "), e);
    }
}
