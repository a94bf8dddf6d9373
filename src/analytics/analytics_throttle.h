#pragma once

#include <QDateTime>

#include <functional>
#include <optional>

// Once-an-hour gate of the "md_highlight_fail" event. The last send is kept in memory and in
// the preferences, so a restart inside the hour still blocks.
class AnalyticsThrottle {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr const char* kPreferenceKey = "analytics_last_md_highlight_fail_at";
    static constexpr qint64 kIntervalMicroseconds = 3'600'000'000;

    explicit AnalyticsThrottle(Clock now = {});

    bool shouldAllow();
    void markSent();

private:
    QDateTime now() const;

    Clock m_now;
    std::optional<QDateTime> m_lastSent;
};
