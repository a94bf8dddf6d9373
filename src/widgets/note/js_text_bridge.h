#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

// Carries out the JSON text commands a user command sends while it runs. For now it holds the
// time-zone name the commands use.
class JsTextBridge final {
public:
    explicit JsTextBridge(Ref& ref) : m_ref(ref) {}

    // Asks the core for the system time zone once and caches it; "UTC" when that fails.
    QCoro::Task<void> initTimeZone();
    // Empty until initTimeZone() has finished.
    QString cachedTimeZone() const { return m_timeZone; }

private:
    Ref& m_ref;
    QString m_timeZone;
};

inline const ServiceProvider<JsTextBridge> jsTextBridgeProvider;
