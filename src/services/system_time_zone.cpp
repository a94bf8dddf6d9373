/*
 * Asks the core for the system time zone and keeps the answer for later synchronous reads; a
 * failed request is logged and does not reach the caller.
 */
#include "services/system_time_zone.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/repositories/system_repository.h"

QCoro::Task<void> SystemTimeZone::initTimeZone() {
    // Held locally so that the cache changes once, to the final value.
    QString timeZone;
    try {
        timeZone = co_await m_ref.read(systemRepositoryProvider).timeZone();
    } catch (const std::exception& e) {
        appLog().debug(QStringLiteral("reading the system time zone failed, using UTC: ") +
                       errorText(e));
        timeZone = QStringLiteral("UTC");
    }
    m_timeZone = timeZone;
}
