#include "services/fonts/remote_font_index_service.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_store_writer.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent>
#include <QFile>

#ifndef TULM_FONT_INDEX_HOSTS
#define TULM_FONT_INDEX_HOSTS ""
#endif

RemoteFontIndexService::RemoteFontIndexService(QNetworkAccessManager* client, Options options)
    : m_http(client), m_options(std::move(options)) {}

QStringList RemoteFontIndexService::buildMirrorUrls() {
    QString hosts = QStringLiteral(TULM_FONT_INDEX_HOSTS);
#ifdef TULM_DEVELOPMENT_BUILD
    // A development build can be pointed at a local mirror (scripts/font_mirror.py).
    if (qEnvironmentVariableIsSet("TULM_FONT_INDEX_HOSTS"))
        hosts = qEnvironmentVariable("TULM_FONT_INDEX_HOSTS");
#endif
    QStringList urls;
    for (QString host : hosts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        host = host.trimmed();
        // A host may name its scheme (a loopback mirror speaks plain http).
        if (!host.startsWith(QLatin1String("https://")) && !host.startsWith(QLatin1String("http://")))
            host = QStringLiteral("https://") + host;
        urls << host + QStringLiteral("/fonts/fonts-index.json");
    }
    return urls;
}

RemoteFontIndex RemoteFontIndexService::decodeIndex(const QByteArray& text) {
    const auto json = font_records::parseJson(text);
    if (!json.is_object())
        throw FormatError(QStringLiteral("fonts-index.json's root is not a JSON object"));
    return RemoteFontIndex::fromJson(json);
}

QString RemoteFontIndexService::extractEtag(const FontHttpResponse& response) {
    for (const char* name : {"etag", "ETag", "Etag"}) {
        const QString value = response.header(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::optional<QString> RemoteFontIndexService::readLocalEtag(const QString& documents) const {
    QFile file(FontPaths::remoteIndexEtagFile(documents));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        appLog().warning(QStringLiteral("reading the font index ETag failed: ") +
                         file.errorString());
        return std::nullopt;
    }
    const QString tag = QString::fromUtf8(file.readAll()).trimmed();
    return tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
}

QCoro::Task<std::optional<QString>> RemoteFontIndexService::fetchRemoteEtag() {
    for (const QString& url : m_options.mirrorUrls) {
        try {
            const FontHttpResponse response = co_await m_http.head(url, m_options.timeouts);
            if (response.status == 200) {
                const QString tag = extractEtag(response);
                co_return tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
            }
            appLog().warning(QStringLiteral("font index HEAD not 200: ") + url +
                             QStringLiteral(" status=") + QString::number(response.status));
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("fetching the remote font index ETag failed: ") + url +
                               QLatin1Char(' '),
                           error);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<RemoteIndexRefreshResult> RemoteFontIndexService::refresh(QString documents,
                                                                      bool force) {
    using Kind = RemoteIndexRefreshResult::Kind;
    for (const QString& dir : {FontPaths::cacheFontsDir(documents), FontPaths::cacheDir(documents)})
        if (!QDir().mkpath(dir))
            appLog().warning(QStringLiteral("creating the font cache folder failed: ") + dir);
    const QString cacheFile = FontPaths::remoteIndexCacheFile(documents);
    const std::optional<QString> localTag = readLocalEtag(documents);
    if (!force) {
        const std::optional<QString> remoteTag = co_await fetchRemoteEtag();
        if (remoteTag && remoteTag == localTag && QFile::exists(cacheFile))
            co_return RemoteIndexRefreshResult::of(Kind::skippedByEtag);
    }
    for (const QString& url : m_options.mirrorUrls) {
        try {
            const FontHttpResponse response =
                co_await m_http.get(url, m_options.timeouts, kMaxIndexBytes);
            if (response.status != 200) {
                appLog().warning(QStringLiteral("font index GET not 200: ") + url +
                                 QStringLiteral(" status=") + QString::number(response.status));
                continue;
            }
            if (response.body.isEmpty()) {
                appLog().warning(QStringLiteral("empty font index response: ") + url);
                continue;
            }
            // A document with one bad item is refused before anything is stored.
            decodeIndex(response.body);
            const QString tag = extractEtag(response);
            const QByteArray body = response.body;
            auto store = [cacheFile, body, tag, documents] {
                FontStoreWriter::locked([&] {
                    FontStoreWriter::writeFileAtomically(cacheFile, body);
                    if (!tag.isEmpty())
                        FontStoreWriter::writeFileAtomically(
                            FontPaths::remoteIndexEtagFile(documents), tag.toUtf8());
                });
            };
            co_await QtConcurrent::run(store);
            co_return RemoteIndexRefreshResult::of(Kind::updated);
        } catch (const std::exception& error) {
            appLog().error(
                QStringLiteral("refreshing the font index failed, trying the next source: ") + url +
                    QLatin1Char(' '),
                error);
        }
    }
    if (QFile::exists(cacheFile))
        co_return RemoteIndexRefreshResult::of(Kind::failedKeepCache);
    co_return RemoteIndexRefreshResult::of(
        Kind::failed, QString::fromLatin1(RemoteIndexRefreshResult::kNoIndexNoCache));
}

RemoteFontIndex RemoteFontIndexService::loadEffectiveIndex(const QString& documents) const {
    QFile file(FontPaths::remoteIndexCacheFile(documents));
    if (!file.exists())
        return {};
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(file.errorString());
        return decodeIndex(file.readAll());
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("reading the font index cache failed: "), error);
        return {};
    }
}
