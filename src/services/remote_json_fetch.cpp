#include "services/remote_json_fetch.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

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

QCoro::Task<QJsonObject> RemoteJsonFetch::fetchObject(QString url, int timeoutMs) {
    auto client = std::make_unique<QNetworkAccessManager>();
    std::unique_ptr<QNetworkReply> reply;
    try {
        QNetworkRequest request{QUrl(url)};
        reply.reset(client->get(request));
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        QNetworkReply* raw = reply.get();
        QObject::connect(&timer, &QTimer::timeout, raw, [raw, &timedOut] {
            timedOut = true;
            raw->abort();
        });
        timer.start(timeoutMs);
        co_await qCoro(raw).waitForFinished();
        timer.stop();
        if (timedOut)
            throw StateError(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw StateError(raw->errorString());
        if (status.toInt() != 200)
            throw StateError(QStringLiteral("HTTP %1").arg(status.toInt()));
        co_return decodeObject(raw->readAll());
    } catch (const std::exception& error) {
        appLog().error(
            QStringLiteral("fetching remote JSON failed url=") + url + QStringLiteral(" "), error);
        if (reply)
            reply->abort();
        throw;
    }
}
