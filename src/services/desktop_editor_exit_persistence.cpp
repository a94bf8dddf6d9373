#include "services/desktop_editor_exit_persistence.h"

#include "platform/logger.h"

quint64 DesktopEditorExitPersistence::setPersistHook(Hook hook) {
    const quint64 id = ++m_lastId;
    m_hooks.emplace(id, std::move(hook));
    return id;
}

void DesktopEditorExitPersistence::clearPersistHook(quint64 id) {
    m_hooks.erase(id);
}

QCoro::Task<bool> DesktopEditorExitPersistence::persistAll() {
    // A copy: a view may clear its hook while the hooks run.
    const std::map<quint64, Hook> hooks = m_hooks;
    bool saved = true;
    for (const auto& [id, hook] : hooks) {
        if (!hook)
            continue;
        try {
            co_await hook();
        } catch (const std::exception& e) {
            appLog().error(QStringLiteral("saving the editor before quitting failed: "), e);
            saved = false;
        }
    }
    co_return saved;
}
