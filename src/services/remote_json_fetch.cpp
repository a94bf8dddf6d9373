#include "services/remote_json_fetch.h"

#include "platform/app_error.h"
#include "platform/bounded_reply.h"
#include "platform/logger.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <memory>

namespace {

QJsonObject decodeObject(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (utf8.hasError())
        throw FormatError(QStringLiteral("response body is not valid UTF-8"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(error.errorString());
    if (!document.isObject())
        throw StateError(QStringLiteral("expected JSON object"));
    return document.object();
}

} // namespace

QCoro::Task<QJsonObject> RemoteJsonFetch::fetchObject(QString url, int timeoutMs, qint64 maxBytes) {
    // Both deleted later: a limit's abort resumes this coroutine from inside the reply's signals.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> client(
        new QNetworkAccessManager, [](QNetworkAccessManager* c) { c->deleteLater(); });
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        nullptr, [](QNetworkReply* r) { r->deleteLater(); });
    try {
        QNetworkRequest request{QUrl(url)};
        BoundedReply::prepare(request);
        reply.reset(client->get(request));
        QNetworkReply* raw = reply.get();
        BoundedReply::Limits limits;
        limits.maxBytes = maxBytes;
        limits.totalMs = timeoutMs;
        QPointer<BoundedReply> bounded = BoundedReply::attach(raw, limits);
        co_await qCoro(raw).waitForFinished();
        if (bounded->breach() == BoundedReply::Breach::total)
            throw StateError(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        if (bounded->breached())
            throw StateError(bounded->describe());
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw StateError(raw->errorString());
        if (status.toInt() != 200)
            throw StateError(QStringLiteral("HTTP %1").arg(status.toInt()));
        if (raw->error() != QNetworkReply::NoError)
            throw StateError(raw->errorString());
        co_return decodeObject(bounded->body());
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("fetching remote JSON failed url=") + url + QStringLiteral(" "), error);
        if (reply)
            reply->abort();
        throw;
    }
}
