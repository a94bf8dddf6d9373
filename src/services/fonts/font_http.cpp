#include "services/fonts/font_http.h"

#include "platform/app_error.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QUrl checkedUrl(const QString& text) {
    const QUrl url(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw ArgumentError(QStringLiteral("not a web address: ") + text);
    return url;
}

enum class Verb { head, get };

// Sends the request and waits for it to end, with the two time limits. `onData` takes the body
// as it arrives; without it the body is kept in the response.
QCoro::Task<FontHttpResponse> send(QNetworkAccessManager* client, Verb verb, QString urlText,
                                   FontHttpTimeouts timeouts,
                                   std::function<void(QNetworkReply*)> onData,
                                   FontHttp::Progress progress) {
    QNetworkRequest request(checkedUrl(urlText));
    request.setTransferTimeout(timeouts.receiveMs);
    std::unique_ptr<QNetworkReply> reply(verb == Verb::head ? client->head(request)
                                                            : client->get(request));
    QNetworkReply* raw = reply.get();
    bool sendTimedOut = false;
    QTimer sendLimit;
    sendLimit.setSingleShot(true);
    QObject::connect(&sendLimit, &QTimer::timeout, raw, [&sendTimedOut, raw] {
        sendTimedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &sendLimit, &QTimer::stop);
    if (onData) {
        // A fast peer would otherwise pile the whole body up in the reply, and one readyRead
        // would copy and write megabytes on the interface thread.
        raw->setReadBufferSize(FontHttp::kDownloadBufferBytes);
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, onData] { onData(raw); });
    }
    if (progress)
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                         [progress](qint64 received, qint64 total) { progress(received, total); });
    sendLimit.start(timeouts.sendMs);
    co_await qCoro(raw).waitForFinished();
    sendLimit.stop();
    if (sendTimedOut)
        throw StateError(QStringLiteral("no answer within %1 ms: ").arg(timeouts.sendMs) + urlText);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw StateError(raw->errorString());
    FontHttpResponse response;
    response.status = status.toInt();
    if (response.status >= 500)
        throw StateError(QStringLiteral("HTTP %1").arg(response.status));
    // A body cut short (time-out, reset) is no answer.
    if (raw->error() == QNetworkReply::OperationCanceledError ||
        raw->error() == QNetworkReply::TimeoutError ||
        raw->error() == QNetworkReply::RemoteHostClosedError)
        throw StateError(raw->errorString());
    if (onData)
        onData(raw);
    else
        response.body = raw->readAll();
    response.headers = raw->rawHeaderPairs();
    co_return response;
}

} // namespace

QString FontHttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key == name)
            return QString::fromUtf8(value).trimmed();
    return {};
}

// Tasks are made in a statement of their own before they are awaited: g++ 12 can destroy a
// temporary built inside a co_await expression twice.
QCoro::Task<FontHttpResponse> FontHttp::head(QString url, FontHttpTimeouts timeouts) {
    auto task = send(m_client, Verb::head, url, timeouts, {}, {});
    co_return co_await task;
}

QCoro::Task<FontHttpResponse> FontHttp::get(QString url, FontHttpTimeouts timeouts) {
    auto task = send(m_client, Verb::get, url, timeouts, {}, {});
    co_return co_await task;
}

QCoro::Task<FontHttpResponse> FontHttp::download(QString url, QString filePath,
                                                 FontHttpTimeouts timeouts, Progress progress) {
    auto file = std::make_shared<QFile>(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(QStringLiteral("cannot write ") + filePath + QStringLiteral(": ") +
                         file->errorString());
    auto writeError = std::make_shared<bool>(false);
    std::function<void(QNetworkReply*)> onData = [file, writeError](QNetworkReply* reply) {
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty() && file->write(chunk) != chunk.size() && !*writeError) {
            *writeError = true;
            reply->abort();
        }
    };
    auto task = send(m_client, Verb::get, url, timeouts, std::move(onData), std::move(progress));
    FontHttpResponse response = co_await task;
    if (*writeError)
        throw StateError(QStringLiteral("cannot write ") + filePath + QStringLiteral(": ") +
                         file->errorString());
    if (!file->flush())
        throw StateError(QStringLiteral("cannot write ") + filePath);
    file->close();
    co_return response;
}
