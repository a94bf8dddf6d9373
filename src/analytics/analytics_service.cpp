#include "analytics/analytics_service.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"

#include <QRegularExpression>

static QString describe(const QVariantMap& data) {
    QStringList parts;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        parts.append(it.key() + u'=' + it.value().toString());
    return parts.join(u',');
}

QString AnalyticsService::mapOpenReasonSource(const QString& openReason) {
    if (openReason == QLatin1String("new_note"))
        return QStringLiteral("new");
    if (openReason == QLatin1String("share") || openReason == QLatin1String("share_intent"))
        return QStringLiteral("share");
    if (openReason == QLatin1String("app_restore") || openReason == QLatin1String("quick_action"))
        return openReason;
    return QStringLiteral("list");
}

void AnalyticsService::trackEvent(const QString& name, const QVariantMap& data) {
    appLog().debug(QStringLiteral("event name=") + name + QStringLiteral(" data=") +
                   describe(data));
}

void AnalyticsService::trackFailure(const QString& name, const std::exception_ptr& error,
                                    const std::optional<QString>& message,
                                    const QVariantMap& data) {
    QString kind;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            kind = errorTypeName(e);
        } catch (...) {
            kind = QStringLiteral("unknown");
        }
    }
    QString line = QStringLiteral("failure name=") + name + QStringLiteral(" error_kind=") + kind +
                   QStringLiteral(" message=") + message.value_or(QString());
    if (!data.isEmpty())
        line += QStringLiteral(" data=") + describe(data);
    appLog().debug(line);
}

void AnalyticsService::setClient(std::shared_ptr<AnalyticsClient> client,
                                 AnalyticsThrottle::Clock now) {
    m_client = std::move(client);
    m_throttle = std::make_shared<AnalyticsThrottle>(std::move(now));
}

void AnalyticsService::trackFailureThrottled(QVariantMap data, std::optional<QString> message) {
    static const QString name = QStringLiteral("md_highlight_fail");
    try {
        if (message)
            data.insert(QStringLiteral("message"), sanitizeErrorMessage(*message));
        if (!m_client) {
            appLog().debug(QStringLiteral("SKIP event name=") + name + QStringLiteral(" data=") +
                           describe(data));
            return;
        }
        // The client and the throttle are held by the task, so a client swapped meanwhile
        // finishes its own send.
        auto send = [](std::shared_ptr<AnalyticsClient> client,
                       std::shared_ptr<AnalyticsThrottle> throttle,
                       QVariantMap payload) -> QCoro::Task<void> {
            try {
                if (!throttle->shouldAllow()) {
                    appLog().debug(QStringLiteral("throttled name=") + name +
                                   QStringLiteral(" data=") + describe(payload));
                    co_return;
                }
                appLog().debug(QStringLiteral("SEND event name=") + name +
                               QStringLiteral(" data=") + describe(payload));
                const bool sent = co_await client->sendEvent(name, payload);
                appLog().debug(QStringLiteral("RESULT event name=") + name +
                               QStringLiteral(" sent=") +
                               (sent ? QStringLiteral("true") : QStringLiteral("false")));
                // Only an event the server took starts the hour; a queued one does not.
                if (sent)
                    throttle->markSent();
            } catch (const std::exception& error) {
                appLog().warning(
                    QStringLiteral("ERROR context=") + name + QStringLiteral(" error="), error);
            }
        };
        fireAndForget(send(m_client, m_throttle, std::move(data)),
                      QStringLiteral("[ANALYTICS] md_highlight_fail"));
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("ERROR context=") + name + QStringLiteral(" error="),
                         error);
    }
}

QString AnalyticsService::sanitizeErrorMessage(const QString& text) {
    QString result = text.trimmed();
    if (result.isEmpty())
        return result;
    static const QRegularExpression userPath(QStringLiteral("/Users/[^\\s:]+"));
    static const QRegularExpression noteId(QStringLiteral("noteId[=:]\\s*\\S+"),
                                           QRegularExpression::CaseInsensitiveOption);
    result.replace(userPath, QStringLiteral("<path>"));
    result.replace(noteId, QStringLiteral("noteId=<redacted>"));
    constexpr qsizetype kMaxLength = 80;
    if (result.size() <= kMaxLength)
        return result;
    return result.left(kMaxLength) + QChar(0x2026);
}

void AnalyticsService::queueInitLibraryFailure(std::exception_ptr error, StackTrace stackTrace) {
    QString kind = QStringLiteral("unknown");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        kind = errorTypeName(e);
    } catch (...) {
    }
    m_pendingInitFailure = PendingInitLibraryFailure{std::move(error), std::move(stackTrace)};
    appLog().debug(QStringLiteral("pending init_library_fail queued error_kind=") + kind);
}

std::optional<PendingInitLibraryFailure> AnalyticsService::takePendingInitLibraryFailure() {
    return std::exchange(m_pendingInitFailure, std::nullopt);
}
