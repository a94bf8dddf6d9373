#include "analytics/analytics_service.h"

#include "platform/app_version.h"
#include "analytics/analytics_config.h"
#include "analytics/analytics_http_client.h"
#include "analytics/analytics_user_id_store.h"
#include "analytics/queued_analytics_client.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"

#include <QRegularExpression>

namespace {

// " data={k=v, …}", nothing for no data.
QString formatData(const QVariantMap& data) {
    if (data.isEmpty())
        return {};
    QStringList parts;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        parts.append(it.key() + u'=' + it.value().toString());
    return QStringLiteral(" data={") + parts.join(QStringLiteral(", ")) + u'}';
}

// The quote or bracket that closes one opened by `c`; a null character for anything else.
QChar closerOf(QChar c) {
    static const std::pair<char16_t, char16_t> pairs[] = {
        {u'"', u'"'}, {u'\'', u'\''}, {u'`', u'`'},           {u'(', u')'},          {u'[', u']'},
        {u'{', u'}'}, {u'<', u'>'},   {u'\u2018', u'\u2019'}, {u'\u201C', u'\u201D'}};
    for (const auto& [open, close] : pairs)
        if (c == QChar(open))
            return QChar(close);
    return {};
}

// A path begins at the start, after a blank, an opening quote or bracket, or one of = , ; :
// (so the "/" of "and/or" or of a web address does not).
bool mayPrecedePath(QChar c) {
    return c.isSpace() || !closerOf(c).isNull() || c == u'=' || c == u',' || c == u';' || c == u':';
}

bool isPathNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-' || c == u'~' || c == u'$' ||
           c == u'@' || c == u'+' || c == u'%' || c.unicode() > 0x7F;
}

// Whether an absolute path starts at `i`: /…, ~/…, C:\… or C:/…, \\server\…, file:/….
bool startsPath(const QString& text, qsizetype i) {
    if (i > 0 && !mayPrecedePath(text[i - 1]))
        return false;
    const auto at = [&](qsizetype k) { return k < text.size() ? text[k] : QChar(); };
    const QChar c = text[i];
    if (c == u'/')
        return isPathNameChar(at(i + 1));
    if (c == u'~')
        return at(i + 1) == u'/';
    if (c == u'\\')
        return at(i + 1) == u'\\' && isPathNameChar(at(i + 2));
    if (c.isLetter() && c.unicode() < 0x80 && at(i + 1) == u':')
        return at(i + 2) == u'\\' || at(i + 2) == u'/';
    return QStringView(text).mid(i, 6).compare(u"file:/", Qt::CaseInsensitive) == 0;
}

// Where a path that starts at `start` ends. Names may hold blanks ("/home/Alice Smith"), so an
// unquoted path runs to the end of the line, to what ends a clause (": ", ", ", "; ") or to a
// line number (":3"). A quoted one runs to its closing quote.
qsizetype pathEnd(const QString& text, qsizetype start) {
    const QChar closer = start > 0 ? closerOf(text[start - 1]) : QChar();
    qsizetype i = start;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r')
            break;
        if (!closer.isNull()) {
            if (c == closer)
                break;
            continue;
        }
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar(u' ');
        if ((c == u':' || c == u',' || c == u';') && next.isSpace())
            break;
        // "…/a.md:3": a line number follows.
        if (c == u':' && next.isDigit())
            break;
    }
    return i;
}

// Every absolute path (POSIX and Windows forms, any folder, names with blanks) becomes "<path>":
// a path names the user, their folders and their notes.
QString blankPaths(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (startsPath(text, i)) {
            out += QStringLiteral("<path>");
            i = pathEnd(text, i);
        } else {
            out += text[i++];
        }
    }
    return out;
}

QString sentText(bool sent) {
    return sent ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs one send in the background; the client is held by the task, so a client swapped or
// disposed meanwhile finishes its own send. Failures are logged and swallowed.
QCoro::Task<void> safeSend(std::shared_ptr<AnalyticsClient> client, QString label,
                           std::function<QCoro::Task<bool>(AnalyticsClient&)> send) {
    try {
        const bool sent = co_await send(*client);
        appLog().debug(QStringLiteral("RESULT ") + label + QStringLiteral(" sent=") +
                       sentText(sent));
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("ERROR context=") + label + QStringLiteral(" error="),
                         error);
    }
}

} // namespace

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
    const QString label = QStringLiteral("event name=") + name;
    if (!m_client) {
        appLog().debug(QStringLiteral("SKIP ") + label + formatData(data));
        return;
    }
    appLog().debug(QStringLiteral("SEND ") + label + formatData(data));
    fireAndForget(safeSend(m_client, label,
                           [name, data](AnalyticsClient& client) {
                               return client.sendEvent(name, data);
                           }),
                  QStringLiteral("[ANALYTICS] ") + name);
}

void AnalyticsService::trackPageView(const QString& url, const QString& title) {
    const QString label = QStringLiteral("pageview url=") + url;
    if (!m_client) {
        appLog().debug(QStringLiteral("SKIP ") + label);
        return;
    }
    appLog().debug(QStringLiteral("SEND ") + label);
    fireAndForget(safeSend(m_client, label,
                           [url, title](AnalyticsClient& client) {
                               return client.sendPageView(url, title);
                           }),
                  QStringLiteral("[ANALYTICS] pageview"));
}

void AnalyticsService::trackAppLaunch() {
    trackEvent(QStringLiteral("app_launch"),
               {{QStringLiteral("platform"), QStringLiteral("linux")},
                {QStringLiteral("app_version"), app_version::version()}});
}

void AnalyticsService::trackFailure(const QString& name, const std::exception_ptr& error,
                                    const std::optional<QString>& message,
                                    const QVariantMap& data) {
    QVariantMap map = data;
    if (error) {
        QString kind = QStringLiteral("unknown");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            kind = errorTypeName(e);
        } catch (...) {
        }
        map.insert(QStringLiteral("error_kind"), kind);
    }
    if (message)
        map.insert(QStringLiteral("message"), sanitizeErrorMessage(*message));
    appLog().debug(QStringLiteral("failure name=") + name + QStringLiteral(" error_kind=") +
                   map.value(QStringLiteral("error_kind")).toString() +
                   QStringLiteral(" message=") + map.value(QStringLiteral("message")).toString());
    trackEvent(name, map);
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
            appLog().debug(QStringLiteral("SKIP event name=") + name + formatData(data));
            return;
        }
        auto send = [](std::shared_ptr<AnalyticsClient> client,
                       std::shared_ptr<AnalyticsThrottle> throttle,
                       QVariantMap payload) -> QCoro::Task<void> {
            try {
                if (!throttle->shouldAllow()) {
                    appLog().debug(QStringLiteral("throttled name=") + name + formatData(payload));
                    co_return;
                }
                appLog().debug(QStringLiteral("SEND event name=") + name + formatData(payload));
                const bool sent = co_await client->sendEvent(name, payload);
                appLog().debug(QStringLiteral("RESULT event name=") + name +
                               QStringLiteral(" sent=") + sentText(sent));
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

void AnalyticsService::flush() {
    if (!m_client)
        return;
    fireAndForget(
        [](std::shared_ptr<AnalyticsClient> client) -> QCoro::Task<void> {
            co_await client->flush();
        }(m_client),
        QStringLiteral("[ANALYTICS] flush"));
}

void AnalyticsService::dispose() {
    if (auto client = std::exchange(m_client, nullptr))
        client->dispose();
}

bool AnalyticsService::bootstrap(const AnalyticsConfig& config) {
    if (m_client)
        return true;
    if (!config.isConfigured()) {
        appLog().debug(QStringLiteral("[ANALYTICS] no analytics server configured, not starting"));
        return false;
    }
    try {
        const QString userId = AnalyticsUserIdStore::loadOrCreate();
        auto http = std::make_shared<AnalyticsHttpClient>(config.requestTimeoutMs);
        auto client = std::make_shared<QueuedAnalyticsClient>(config, userId, http);
        client->start();
        setClient(std::move(client));
        return true;
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("bootstrap FAILED → noop error="), error);
        return false;
    }
}

QString AnalyticsService::sanitizeErrorMessage(const QString& text) {
    QString result = text.trimmed();
    if (result.isEmpty())
        return result;
    result = blankPaths(result);
    // The core's own words for a missing note, and "noteId=…", carry the note's id.
    static const QRegularExpression notFound(QStringLiteral("(note not found:)[^\\n]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression noteId(QStringLiteral("noteId[=:]\\s*\\S+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Ids and digests in any other place: a UUID, or a run of 24 or more hexadecimal digits
    // (the core's ids are a letter and 24 of them) with a decimal digit among them, so a word
    // of the letters a to f stays.
    static const QRegularExpression idToken(
        QStringLiteral("(?<![0-9A-Za-z])(?:[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                       "[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}|[A-Za-z]?(?=[A-Fa-f]*[0-9])[0-9A-Fa-f]{24,})"
                       "(?![0-9A-Za-z])"));
    result.replace(notFound, QStringLiteral("\\1 <redacted>"));
    result.replace(noteId, QStringLiteral("noteId=<redacted>"));
    result.replace(idToken, QStringLiteral("<redacted>"));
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

void AnalyticsService::reportPendingInitLibraryFailure() {
    const auto pending = takePendingInitLibraryFailure();
    if (!pending)
        return;
    trackFailure(QStringLiteral("init_library_fail"), pending->error, errorText(pending->error));
}
