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

#include <algorithm>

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

bool isAsciiAlnum(QChar c) {
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// "ann.lee+notes@example.com" becomes "<email>".
QString blankEmails(const QString& text) {
    const auto isLocal = [](QChar c) {
        return isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
    };
    const auto isDomain = [](QChar c) { return isAsciiAlnum(c) || c == u'.' || c == u'-'; };
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
        qsizetype start = at;
        while (start > copied && isLocal(text[start - 1]))
            --start;
        qsizetype end = at + 1;
        bool dot = false;
        for (; end < text.size() && isDomain(text[end]); ++end)
            dot = dot || text[end] == u'.';
        // A sentence's full stop after the address is no part of it.
        while (end > at + 1 && text[end - 1] == u'.')
            --end;
        if (start == at || !dot || text[end - 1] == u'-' ||
            QStringView(text).mid(at + 1, end - at - 1).indexOf(u'.') < 0)
            continue;
        out += QStringView(text).mid(copied, start - copied);
        out += QStringLiteral("<email>");
        copied = end;
        at = end - 1;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// Whether `word` names a file or a folder below another: a separator between two names
// ("Diary/Bob.md", "notes\\a"), or a name with an extension ("Bob.md"). Web addresses, ratios
// ("50/50") and pairs of short words ("and/or") are not.
bool isRelativePathOrFileName(QStringView word) {
    if (word.contains(u"://"))
        return false;
    // What ends a sentence or a clause is no part of the word.
    while (!word.isEmpty() && QStringView(u",.;:!?").contains(word.back()))
        word.chop(1);
    for (qsizetype i = 1; i + 1 < word.size(); ++i) {
        if ((word[i] != u'/' && word[i] != u'\\') || !isPathNameChar(word[i - 1]) ||
            !isPathNameChar(word[i + 1]))
            continue;
        const auto plainPair = [&](auto&& isPlain, qsizetype longest) {
            qsizetype before = i, after = i + 1;
            while (before > 0 && isPlain(word[before - 1]))
                --before;
            while (after < word.size() && isPlain(word[after]))
                ++after;
            return before == 0 && after == word.size() && i <= longest &&
                   word.size() - i - 1 <= longest;
        };
        const auto digit = [](QChar c) { return c.unicode() < 0x80 && c.isDigit(); };
        const auto lowerWord = [](QChar c) { return c >= u'a' && c <= u'z'; };
        if (plainPair(digit, 16) || plainPair(lowerWord, 3))
            continue;
        return true;
    }
    // "name.ext": an extension of letters and digits after a name with a letter in it, before
    // what ends a sentence or a clause.
    qsizetype end = word.size();
    while (end > 0 && (word[end - 1] == u'.' || word[end - 1] == u',' || word[end - 1] == u';' ||
                       word[end - 1] == u':' || !closerOf(word[end - 1]).isNull() ||
                       word[end - 1] == u')' || word[end - 1] == u']' || word[end - 1] == u'}' ||
                       word[end - 1] == u'\u2019' || word[end - 1] == u'\u201D'))
        --end;
    const qsizetype dot = word.left(end).lastIndexOf(u'.');
    // Two characters at least: "e.g." is no file.
    if (dot <= 0 || end - dot - 1 < 2 || end - dot - 1 > 8)
        return false;
    bool extLetter = false;
    for (qsizetype i = dot + 1; i < end; ++i) {
        if (!isAsciiAlnum(word[i]))
            return false;
        extLetter = extLetter || word[i].isLetter();
    }
    bool nameLetter = false;
    for (qsizetype i = 0; i < dot; ++i)
        nameLetter = nameLetter || word[i].isLetter();
    return extLetter && nameLetter;
}

// Where the clause around `at` starts: after the start of the text or line, ": ", ", ", "; ",
// "=" or an opening quote or bracket.
qsizetype clauseStart(const QString& text, qsizetype at) {
    for (qsizetype i = at; i > 0; --i) {
        const QChar c = text[i - 1];
        if (c == u'\n' || c == u'\r' || c == u'=' || !closerOf(c).isNull())
            return i;
        if (c.isSpace() && i >= 2 &&
            (text[i - 2] == u':' || text[i - 2] == u',' || text[i - 2] == u';'))
            return i;
    }
    return 0;
}

// A clause that holds a relative path or a file name becomes "<path>" whole: such names hold
// blanks ("Diary/My trip.md"), so no word of the clause is known not to be part of one.
QString blankRelativePaths(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            ++i;
            continue;
        }
        qsizetype wordEnd = i;
        while (wordEnd < text.size() && !text[wordEnd].isSpace())
            ++wordEnd;
        if (!isRelativePathOrFileName(QStringView(text).mid(i, wordEnd - i))) {
            i = wordEnd;
            continue;
        }
        // A quote or bracket that opens the word opens the clause.
        const qsizetype start = std::max(copied, clauseStart(text, wordEnd - 1));
        // Whitespace that opens the clause stays.
        qsizetype from = start;
        while (from < wordEnd && text[from].isSpace())
            ++from;
        qsizetype end = pathEnd(text, from);
        if (end <= i)
            end = wordEnd;
        qsizetype until = end;
        while (until > from && text[until - 1].isSpace())
            --until;
        out += QStringView(text).mid(copied, from - copied);
        out += QStringLiteral("<path>");
        copied = until;
        i = std::max(end, until);
    }
    out += QStringView(text).mid(copied);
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
    result = blankRelativePaths(blankEmails(blankPaths(result)));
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
