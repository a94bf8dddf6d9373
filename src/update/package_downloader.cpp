#include "update/package_downloader.h"

#include "platform/bounded_reply.h"
#include "platform/logger.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

constexpr qsizetype kMaxFileNameLength = 100;

void removeIfExists(const QString& path, const QString& what) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (!QFile::remove(path))
            appLog().warning(QStringLiteral("deleting ") + what + QStringLiteral(" failed: ") +
                             path);
    }
}

} // namespace

void DownloadCancelHandle::cancel() {
    m_cancelled = true;
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

void DownloadCancelHandle::bind(QNetworkReply* reply) {
    m_reply = reply;
    if (m_cancelled)
        reply->abort();
}

const QStringList& PackageDownloader::allowedExtensions() {
    static const QStringList extensions{QStringLiteral(".deb"), QStringLiteral(".tar.gz")};
    return extensions;
}

QString PackageDownloader::extensionFor(DistributionVariant variant) {
    return variant == DistributionVariant::setup ? QStringLiteral(".deb")
                                                 : QStringLiteral(".tar.gz");
}

PackageDownloader::PackageDownloader(UpdateSettings settings)
    : m_settings(std::move(settings)), m_client(std::make_shared<QNetworkAccessManager>()) {}

PackageDownloader::~PackageDownloader() = default;

QString PackageDownloader::packageFileName(const QUrl& url, DistributionVariant variant) {
    const QStringList segments =
        url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Decoded after splitting, so an encoded "/" or "\" stays inside the name and is refused.
    const QString name =
        segments.isEmpty() ? QString() : QUrl::fromPercentEncoding(segments.last().toUtf8());
    QString extension = extensionFor(variant);
    for (const QString& allowed : allowedExtensions()) {
        if (name.endsWith(allowed, Qt::CaseInsensitive)) {
            extension = allowed;
            break;
        }
    }
    // "+" joins a package's version and build number.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._+-]+$"));
    const bool usable = name.size() > extension.size() && name.size() <= kMaxFileNameLength &&
                        !name.startsWith(QLatin1Char('.')) && safe.match(name).hasMatch() &&
                        name.endsWith(extension, Qt::CaseInsensitive);
    return usable ? name : QStringLiteral("update") + extension;
}

bool PackageDownloader::isAllowedDownloadUrl(const QUrl& url, bool allowLoopbackHttp) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http") || !allowLoopbackHttp)
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QCoro::Task<QString> PackageDownloader::downloadToAppUpdateCache(
    QString url, std::shared_ptr<DownloadCancelHandle> handle,
    std::function<void(std::optional<double>)> progress, std::optional<qint64> sizeBytes) {
    if (!handle)
        handle = std::make_shared<DownloadCancelHandle>();
    // Nothing of the downloader is touched after a wait: it may be gone by then.
    const std::shared_ptr<QNetworkAccessManager> client = m_client;
    BoundedReply::Limits limits;
    limits.maxBytes = sizeBytes && *sizeBytes > 0 ? *sizeBytes : m_settings.maxPackageBytes;
    limits.totalMs = m_settings.downloadTotalTimeoutMs;
    limits.idleMs = m_settings.downloadIdleTimeoutMs;
    limits.phases = {m_settings.downloadConnectTimeoutMs, 0, m_settings.downloadReceiveTimeoutMs};
    const QUrl source(url.trimmed(), QUrl::StrictMode);
    if (!isAllowedDownloadUrl(source, m_settings.allowLoopbackHttp))
        throw StateError(QStringLiteral("the update package address is not https: ") + url);
    const QString name = packageFileName(source, m_settings.distributionVariant());
    const QString folder = m_settings.cacheDir();
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("cannot create the update cache folder: ") + folder);
    const QString target = QDir(folder).filePath(name);
    const QString temporary = target + QStringLiteral(".part");
    removeIfExists(temporary, QStringLiteral("incomplete update package"));
    removeIfExists(target, QStringLiteral("old update package"));

    std::exception_ptr failure;
    try {
        auto file = std::make_shared<QFile>(temporary);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw StateError(QStringLiteral("cannot write ") + temporary + QStringLiteral(": ") +
                             file->errorString());
        QNetworkRequest request{source};
        BoundedReply::prepare(request);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
            client->get(request), [](QNetworkReply* r) { r->deleteLater(); });
        QNetworkReply* raw = reply.get();
        auto writeError = std::make_shared<QString>();
        QPointer<BoundedReply> bounded =
            BoundedReply::attach(raw, limits, [file, writeError](const QByteArray& chunk) {
                if (file->write(chunk) == chunk.size())
                    return true;
                *writeError = file->errorString();
                return false;
            });
        if (progress) {
            QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                             [progress](qint64 received, qint64 total) {
                                 progress(total > 0 ? std::optional<double>(double(received) /
                                                                            double(total))
                                                    : std::nullopt);
                             });
        }
        handle->bind(raw);
        co_await qCoro(raw).waitForFinished();

        if (handle->isCancelled())
            throw DownloadCancelledError(QStringLiteral("download cancelled: ") + url);
        if (!writeError->isEmpty())
            throw StateError(QStringLiteral("writing the update package failed: ") + *writeError);
        if (bounded->breached())
            throw StateError(bounded->describe());
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw StateError(raw->errorString());
        if (status.toInt() < 200 || status.toInt() > 299)
            throw StateError(QStringLiteral("HTTP %1").arg(status.toInt()));
        if (raw->error() != QNetworkReply::NoError)
            throw StateError(raw->errorString());
        if (!file->flush())
            throw StateError(QStringLiteral("writing the update package failed: ") +
                             file->errorString());
        file->close();
        removeIfExists(target, QStringLiteral("old update package"));
        if (!QFile::rename(temporary, target))
            throw StateError(QStringLiteral("cannot rename ") + temporary);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("downloading the update package failed: ") + url +
                               QStringLiteral(" "),
                           error);
        }
        removeIfExists(temporary, QStringLiteral("incomplete update package"));
        std::rethrow_exception(failure);
    }
    co_return target;
}
