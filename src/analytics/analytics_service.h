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

struct AnalyticsConfig;

// The one entry for usage events, page views and failure reports. Until analytics has started
// (privacy consent given, and the build names an analytics server) every call does nothing;
// afterwards events are sent in the background. Never raises and never makes the caller wait.
class AnalyticsService {
public:
    void trackEvent(const QString& name, const QVariantMap& data = {});
    // A failure event: `data` plus the error's kind and the sanitised message when given.
    void trackFailure(const QString& name, const std::exception_ptr& error = nullptr,
                      const std::optional<QString>& message = std::nullopt,
                      const QVariantMap& data = {});
    // "md_highlight_fail" with `data` plus the sanitised message, sent in the background at
    // most once an hour.
    void trackFailureThrottled(QVariantMap data, std::optional<QString> message = std::nullopt);
    void trackPageView(const QString& url, const QString& title = {});
    // "app_launch" with the platform and the running version.
    void trackAppLaunch();
    // Sends what the client has queued.
    void flush();
    // Stops sending; the service does nothing afterwards.
    void dispose();

    // Starts analytics with `config`: the user id, the transport and the queueing client. A
    // build without an analytics server, or any failure, leaves the service doing nothing.
    // True when started (or already running).
    bool bootstrap(const AnalyticsConfig& config);

    // The "source" of a note_open or note_create event for why the note was opened:
    // "new_note" → "new", "share"/"share_intent" → "share", "app_restore" and "quick_action"
    // as they are, anything else → "list".
    static QString mapOpenReasonSource(const QString& openReason);

    // Trimmed; every absolute path ("<path>"), the id of "note not found: …" and "noteId=…",
    // UUIDs and long hexadecimal ids ("<redacted>") blanked out; cut to 80 UTF-16 units plus "…".
    static QString sanitizeErrorMessage(const QString& text);

    // The client once analytics has started (null: none, events are only logged), and the
    // clock of the throttle.
    void setClient(std::shared_ptr<AnalyticsClient> client, AnalyticsThrottle::Clock now = {});
    bool hasClient() const { return m_client != nullptr; }

    // Keeps the core library's start-up failure for the analytics start.
    void queueInitLibraryFailure(std::exception_ptr error, StackTrace stackTrace);
    // Hands the kept failure over once; empty afterwards.
    std::optional<PendingInitLibraryFailure> takePendingInitLibraryFailure();
    // Sends the kept failure as "init_library_fail", once.
    void reportPendingInitLibraryFailure();

private:
    std::optional<PendingInitLibraryFailure> m_pendingInitFailure;
    std::shared_ptr<AnalyticsClient> m_client;
    std::shared_ptr<AnalyticsThrottle> m_throttle = std::make_shared<AnalyticsThrottle>();
};

inline const ServiceProvider<AnalyticsService> analyticsServiceProvider;
