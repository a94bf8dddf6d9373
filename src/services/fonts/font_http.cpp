#include "services/fonts/font_http.h"

#include "platform/app_error.h"
#include "platform/bounded_reply.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

// Sends the request and waits for it to end, within the time limits and `maxBytes` of body.
// `sink` takes the body as it arrives; without one the body is kept in the response.
QCoro::Task<FontHttpResponse> send(QNetworkAccessManager* client, Verb verb, QString urlText,
                                   FontHttpTimeouts timeouts, qint64 maxBytes,
                                   BoundedReply::Sink sink, FontHttp::Progress progress) {
    QNetworkRequest request(checkedUrl(urlText));
    BoundedReply::prepare(request);
    // Deleted later: a limit's abort resumes this coroutine from inside the reply's signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        verb == Verb::head ? client->head(request) : client->get(request),
        [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();
    BoundedReply::Limits limits;
    limits.maxBytes = maxBytes;
    limits.totalMs = timeouts.totalMs;
    limits.idleMs = timeouts.receiveMs;
    limits.phases.connectMs = timeouts.sendMs;
    QPointer<BoundedReply> bounded = BoundedReply::attach(raw, limits, std::move(sink));
    if (progress)
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                         [progress](qint64 received, qint64 total) { progress(received, total); });
    co_await qCoro(raw).waitForFinished();
    if (bounded->breached())
        throw StateError(bounded->describe() + QStringLiteral(": ") + urlText);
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
    response.body = bounded->body();
    response.headers = raw->rawHeaderPairs();
    co_return response;
}

} // namespace

QString FontHttpResponse::header(const QByteArray& name) const {
    // Header names are case-insensitive: a mirror may spell the tag's name "ETAG".
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value).trimmed();
    return {};
}

// Tasks are made in a statement of their own before they are awaited: g++ 12 can destroy a
// temporary built inside a co_await expression twice.
QCoro::Task<FontHttpResponse> FontHttp::head(QString url, FontHttpTimeouts timeouts) {
    auto task = send(m_client, Verb::head, url, timeouts, 0, {}, {});
    co_return co_await task;
}

QCoro::Task<FontHttpResponse> FontHttp::get(QString url, FontHttpTimeouts timeouts,
                                            qint64 maxBytes) {
    auto task = send(m_client, Verb::get, url, timeouts, maxBytes, {}, {});
    co_return co_await task;
}

QCoro::Task<FontHttpResponse> FontHttp::download(QString url, QString filePath,
                                                 FontHttpTimeouts timeouts, qint64 maxBytes,
                                                 Progress progress) {
    auto file = std::make_shared<QFile>(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(QStringLiteral("cannot write ") + filePath + QStringLiteral(": ") +
                         file->errorString());
    auto writeError = std::make_shared<bool>(false);
    BoundedReply::Sink sink = [file, writeError](const QByteArray& chunk) {
        if (file->write(chunk) == chunk.size())
            return true;
        *writeError = true;
        return false;
    };
    FontHttpResponse response;
    std::exception_ptr failure;
    try {
        auto task = send(m_client, Verb::get, url, timeouts, maxBytes, std::move(sink),
                         std::move(progress));
        response = co_await task;
        if (!file->flush())
            *writeError = true;
    } catch (...) {
        failure = std::current_exception();
    }
    file->close();
    if (failure || *writeError || response.status != 200)
        QFile::remove(filePath);
    if (*writeError)
        throw StateError(QStringLiteral("cannot write ") + filePath + QStringLiteral(": ") +
                         file->errorString());
    if (failure)
        std::rethrow_exception(failure);
    co_return response;
}
