#include "services/quick_actions_service.h"

QCoro::Task<void> QuickActionsService::ready() {
    co_return;
}

bool QuickActionsService::consumeCreateNotePending() {
    const std::optional<QString> taken = std::exchange(m_pendingType, std::nullopt);
    m_consumed = true;
    return taken == QString::fromLatin1(kCreateNoteAction);
}
