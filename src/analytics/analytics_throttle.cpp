/*
 * Limits a send to one per interval in two steps. shouldAllow only asks and leaves the interval
 * unstarted; markSent starts it, writing the time to memory and to QSettings.
 */
#include "analytics/analytics_throttle.h"

#include <QSettings>

AnalyticsThrottle::AnalyticsThrottle(Clock now) : m_now(std::move(now)) {}

QDateTime AnalyticsThrottle::now() const {
    return m_now ? m_now() : QDateTime::currentDateTime();
}

bool AnalyticsThrottle::shouldAllow() {
    const QDateTime current = now();
    // 3,600,000,000 / 1000 gives 3,600,000, in the milliseconds msecsTo returns.
    const qint64 intervalMs = kIntervalMicroseconds / 1000;
    if (m_lastSent && m_lastSent->msecsTo(current) < intervalMs)
        return false;
    const QVariant stored = QSettings().value(QLatin1String(kPreferenceKey));
    bool ok = false;
    const qint64 storedMs = stored.toLongLong(&ok);
    // A missing or non-numeric entry counts as never sent.
    if (!stored.isValid() || !ok)
        return true;
    const QDateTime storedAt = QDateTime::fromMSecsSinceEpoch(storedMs);
    if (storedAt.msecsTo(current) >= intervalMs)
        return true;
    m_lastSent = storedAt;
    return false;
}

void AnalyticsThrottle::markSent() {
    const QDateTime current = now();
    m_lastSent = current;
    QSettings().setValue(QLatin1String(kPreferenceKey), current.toMSecsSinceEpoch());
}
