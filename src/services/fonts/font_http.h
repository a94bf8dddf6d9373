#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QNetworkAccessManager;

// Time limits of one request: `sendMs` until the answer's headers arrive, `receiveMs` of
// silence while its body arrives.
struct FontHttpTimeouts {
    int sendMs = 15000;
    int receiveMs = 15000;
};

struct FontHttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // First value of the first of `names` present, trimmed; empty when none.
    QString header(const QByteArray& name) const;
};

// The font store's HTTP requests over a client its owner gives. A status below 500 is an
// answer; a status of 500 or more, a transport error or a time-out throws.
class FontHttp {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // A download holds at most this much of the body before it is written to the file.
    static constexpr qint64 kDownloadBufferBytes = 256 * 1024;

    explicit FontHttp(QNetworkAccessManager* client) : m_client(client) {}

    QCoro::Task<FontHttpResponse> head(QString url, FontHttpTimeouts timeouts);
    QCoro::Task<FontHttpResponse> get(QString url, FontHttpTimeouts timeouts);
    // Streams the body into `filePath` (created or truncated); the response carries no body.
    // The file holds the body only when the status is 200.
    QCoro::Task<FontHttpResponse> download(QString url, QString filePath,
                                           FontHttpTimeouts timeouts, Progress progress);

private:
    QNetworkAccessManager* m_client;
};
