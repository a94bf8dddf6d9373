#pragma once

#include "models/fonts/font_records.h"
#include "services/fonts/font_http.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QNetworkAccessManager;

struct RemoteIndexRefreshResult {
    enum class Kind { updated, skippedByEtag, failedKeepCache, failed };
    Kind kind = Kind::failed;
    // Only for `failed`, for the log; the service's own is kNoIndexNoCache.
    QString message;
    static constexpr const char* kNoIndexNoCache = "no mirror answered and no index is cached";

    static RemoteIndexRefreshResult of(Kind kind, QString message = {}) {
        return {kind, std::move(message)};
    }
    bool operator==(const RemoteIndexRefreshResult&) const = default;
};

// Keeps the local copy of the remote font index: asks the mirrors in order whether the index
// changed (entity tag compared here; no conditional request), downloads it from the first
// mirror that serves a valid document, and caches the text and its tag.
class RemoteFontIndexService {
public:
    // An index lists a few hundred fonts; a longer answer is refused.
    static constexpr qint64 kMaxIndexBytes = 1024 * 1024;

    struct Options {
        // Index addresses in the order they are tried.
        QStringList mirrorUrls;
        FontHttpTimeouts timeouts{15000, 15000, 60000};
    };

    RemoteFontIndexService(QNetworkAccessManager* client, Options options);

    // The index addresses of this build, from its mirror hosts (none when the build has none).
    static QStringList buildMirrorUrls();

    QCoro::Task<RemoteIndexRefreshResult> refresh(QString documents, bool force = false);
    // The cached index; no items when there is none or it cannot be read. Never fails.
    RemoteFontIndex loadEffectiveIndex(const QString& documents) const;
    static RemoteFontIndex decodeIndex(const QByteArray& text);
    static QString extractEtag(const FontHttpResponse& response);

private:
    std::optional<QString> readLocalEtag(const QString& documents) const;
    QCoro::Task<std::optional<QString>> fetchRemoteEtag();

    FontHttp m_http;
    Options m_options;
};
