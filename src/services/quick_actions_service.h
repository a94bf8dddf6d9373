#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Launcher quick actions (a create-note shortcut). No launcher hands the application a quick
// action on the desktop, so nothing is ever pending here.
class QuickActionsService final {
public:
    static constexpr const char* kCreateNoteAction = "app.quick_action.create_note";

    // Completes when the service is ready to be asked; at once on the desktop.
    QCoro::Task<void> ready();
    // Takes the pending action and clears it; true when it was the create-note action.
    bool consumeCreateNotePending();
    bool isConsumed() const { return m_consumed; }

private:
    std::optional<QString> m_pendingType;
    bool m_consumed = false;
};

inline const ServiceProvider<QuickActionsService> quickActionsServiceProvider;
