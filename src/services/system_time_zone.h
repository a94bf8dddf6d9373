#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

// The system's time zone, asked of the core once at start-up; the text commands of user
// commands answer it.
class SystemTimeZone final {
public:
    explicit SystemTimeZone(Ref& ref) : m_ref(ref) {}

    // Asks the core for the system time zone once and keeps it; "UTC" when that fails.
    QCoro::Task<void> initTimeZone();
    // Empty until initTimeZone() has finished.
    QString cachedTimeZone() const { return m_timeZone; }

private:
    Ref& m_ref;
    QString m_timeZone;
};

inline const ServiceProvider<SystemTimeZone> systemTimeZoneProvider;
