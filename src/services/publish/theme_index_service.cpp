#include "services/publish/theme_index_service.h"

#include "platform/app_error.h"
#include "platform/bounded_reply.h"
#include "platform/logger.h"
#include "services/remote_json_fetch.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <memory>

#ifndef TULM_THEME_INDEX_HOSTS
#define TULM_THEME_INDEX_HOSTS ""
#endif

namespace {

const QString kIndexPath = QStringLiteral("/themes/sitrox-publish-themes.json");
const QString kShippedIndex = QStringLiteral(":/assets/publish/sitrox-publish-themes.json");

QList<SitroxTheme> shippedThemes() {
    QFile file(kShippedIndex);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("the shipped theme index is missing"));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return SitroxThemeListResponse::fromJson(document.object()).themes;
}

} // namespace

ThemeIndexService::ThemeIndexService(Ref&) : ThemeIndexService(Options{themeIndexUrls()}) {}

ThemeIndexService::ThemeIndexService(Options options) : m_options(std::move(options)) {}

QStringList ThemeIndexService::themeIndexUrls() {
    QStringList urls;
    const QString hosts = QStringLiteral(TULM_THEME_INDEX_HOSTS);
    for (const QString& host : hosts.split(QLatin1Char(','), Qt::SkipEmptyParts))
        urls << QStringLiteral("https://") + host.trimmed() + kIndexPath;
    return urls;
}

QCoro::Task<QList<SitroxTheme>> ThemeIndexService::loadThemes() {
    if (m_options.indexUrls.isEmpty())
        co_return shippedThemes();
    std::exception_ptr last;
    for (const QString& url : m_options.indexUrls) {
        try {
            auto task = RemoteJsonFetch::fetchObject(url, m_options.indexTimeoutMs,
                                                     m_options.maxIndexBytes);
            const QJsonObject document = co_await task;
            co_return SitroxThemeListResponse::fromJson(document).themes;
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("loading the remote theme index failed url=") + url +
                               QStringLiteral(" "),
                           error);
            last = std::current_exception();
        }
    }
    std::rethrow_exception(last);
}

QCoro::Task<QByteArray> ThemeIndexService::loadCover(QString url) {
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ArgumentError(QStringLiteral("cover is not a web address: ") + url);
    // Both deleted later: a limit's abort resumes this coroutine from inside the reply's signals.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> client(
        new QNetworkAccessManager, [](QNetworkAccessManager* c) { c->deleteLater(); });
    QNetworkRequest request(parsed);
    BoundedReply::prepare(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        client->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* raw = reply.get();
    BoundedReply::Limits limits;
    limits.maxBytes = m_options.maxCoverBytes;
    limits.totalMs = m_options.coverTimeoutMs;
    QPointer<BoundedReply> bounded = BoundedReply::attach(raw, limits);
    co_await qCoro(raw).waitForFinished();
    if (bounded->breach() == BoundedReply::Breach::tooLarge)
        throw StateError(QStringLiteral("cover is larger than %1 bytes").arg(limits.maxBytes));
    if (bounded->breached())
        throw StateError(bounded->describe());
    if (raw->error() != QNetworkReply::NoError)
        throw StateError(raw->errorString());
    co_return bounded->body();
}
