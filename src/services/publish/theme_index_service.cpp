#include "services/publish/theme_index_service.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/remote_json_fetch.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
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
            auto task = RemoteJsonFetch::fetchObject(url, m_options.indexTimeoutMs);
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
    auto client = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(parsed);
    request.setTransferTimeout(m_options.coverTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(client->get(request));
    QNetworkReply* raw = reply.get();
    bool tooLarge = false;
    QByteArray bytes;
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
        bytes += raw->readAll();
        if (bytes.size() > m_options.maxCoverBytes) {
            tooLarge = true;
            raw->abort();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, raw, &QNetworkReply::abort);
    limit.start(m_options.coverTimeoutMs);
    co_await qCoro(raw).waitForFinished();
    limit.stop();
    if (tooLarge)
        throw StateError(QStringLiteral("cover is larger than 2 MiB"));
    if (raw->error() != QNetworkReply::NoError)
        throw StateError(raw->errorString());
    bytes += raw->readAll();
    if (bytes.size() > m_options.maxCoverBytes)
        throw StateError(QStringLiteral("cover is larger than 2 MiB"));
    co_return bytes;
}
