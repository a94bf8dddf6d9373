#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// Time limits of one request: `sendMs` until the answer's headers arrive, `receiveMs` of
// silence while it runs, `totalMs` for the whole of it (a peer that trickles is given up too).
struct FontHttpTimeouts {
    int sendMs = 15000;
    int receiveMs = 15000;
    int totalMs = 60000;
};

struct FontHttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // First value of the header `name`, in any letter case, trimmed; empty when none.
    QString header(const QByteArray& name) const;
};

// The font store's HTTP requests over a client its owner gives. A status below 500 is an
// answer; a status of 500 or more, a transport error, a time-out, a redirect or a body over
// its cap throws.
class FontHttp {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit FontHttp(QNetworkAccessManager* client) : m_client(client) {}

    QCoro::Task<FontHttpResponse> head(QString url, FontHttpTimeouts timeouts);
    // The body is kept, at most `maxBytes` of it.
    QCoro::Task<FontHttpResponse> get(QString url, FontHttpTimeouts timeouts, qint64 maxBytes);
    // Streams the body into `filePath` (created or truncated), at most `maxBytes` of it; the
    // response carries no body. The file is left only when the status is 200 and the download
    // is whole; on every other outcome it is removed.
    QCoro::Task<FontHttpResponse> download(QString url, QString filePath, FontHttpTimeouts timeouts,
                                           qint64 maxBytes, Progress progress);

private:
    QNetworkAccessManager* m_client;
};
