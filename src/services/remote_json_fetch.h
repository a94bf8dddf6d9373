#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

// GET of a remote JSON object over a client of its own, closed as soon as the call ends. The
// answer is read through BoundedReply: at most maxBytes, within timeoutMs, no redirect.
// Fails with StateError "HTTP <status>" for a status other than 200, FormatError for a body
// that is not UTF-8 or not JSON, StateError "expected JSON object" for any other JSON, and
// StateError when nothing answered within the time-out, for a longer answer or a redirect.
// Failures are logged and passed on.
struct RemoteJsonFetch {
    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr qint64 kDefaultMaxBytes = 1024 * 1024;

    static QCoro::Task<QJsonObject> fetchObject(QString url, int timeoutMs = kDefaultTimeoutMs,
                                                qint64 maxBytes = kDefaultMaxBytes);
};
