#pragma once

#include "analytics/analytics_client.h"
#include "analytics/analytics_throttle.h"
#include "analytics/pending_init_failure.h"
#include "platform/service_provider.h"

#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

// Usage events and failures. For now events are only written to the debug log; sending them
// comes with the analytics work. Never raises and never makes the caller wait.
class AnalyticsService {
public:
    void trackEvent(const QString& name, const QVariantMap& data = {});
    // A failure event: `data` plus the error's kind and the message when given.
    void trackFailure(const QString& name, const std::exception_ptr& error = nullptr,
                      const std::optional<QString>& message = std::nullopt,
                      const QVariantMap& data = {});

    // "md_highlight_fail" with `data` plus the sanitised message, sent in the background at
    // most once an hour. Without a client it only logs the skipped event.
    void trackFailureThrottled(QVariantMap data, std::optional<QString> message = std::nullopt);

    // The "source" of a note_open or note_create event for why the note was opened:
    // "new_note" → "new", "share"/"share_intent" → "share", "app_restore" and "quick_action"
    // as they are, anything else → "list".
    static QString mapOpenReasonSource(const QString& openReason);

    // Trimmed, user paths and note ids blanked out, cut to 80 UTF-16 units plus "…".
    static QString sanitizeErrorMessage(const QString& text);

    // The transport once analytics has started (null: none, events are only logged), and the
    // clock of the throttle.
    void setClient(std::shared_ptr<AnalyticsClient> client, AnalyticsThrottle::Clock now = {});
    bool hasClient() const { return m_client != nullptr; }

    // Keeps the core library's start-up failure for the analytics start.
    void queueInitLibraryFailure(std::exception_ptr error, StackTrace stackTrace);
    // Hands the kept failure over once; empty afterwards.
    std::optional<PendingInitLibraryFailure> takePendingInitLibraryFailure();

private:
    std::optional<PendingInitLibraryFailure> m_pendingInitFailure;
    std::shared_ptr<AnalyticsClient> m_client;
    std::shared_ptr<AnalyticsThrottle> m_throttle = std::make_shared<AnalyticsThrottle>();
};

inline const ServiceProvider<AnalyticsService> analyticsServiceProvider;
