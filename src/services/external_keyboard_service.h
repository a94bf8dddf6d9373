#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QObject>

// Whether a hardware keyboard is present. On the desktop one always is: the flag starts true
// and nothing changes it; the editor toolbar still listens so that it follows a change.
class ExternalKeyboardService final : public QObject {
    Q_OBJECT

public:
    // Marks the service initialised the first time; nothing else. Awaited by start-up.
    QCoro::Task<void> init();

    bool isInitialized() const { return m_initialized; }
    bool isConnected() const { return m_connected; }

Q_SIGNALS:
    void isConnectedChanged(bool connected);

private:
    bool m_initialized = false;
    bool m_connected = true;
};

inline const ServiceProvider<ExternalKeyboardService> externalKeyboardServiceProvider;
