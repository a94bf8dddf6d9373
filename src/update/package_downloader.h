#pragma once

#include "models/update/latest_release.h"
#include "platform/app_error.h"
#include "update/update_settings.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// A download stopped through its handle.
TULM_DECLARE_ERROR(DownloadCancelledError)

// Stops one running package download.
class DownloadCancelHandle {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class PackageDownloader;
    void bind(QNetworkReply* reply);

    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

// Downloads a package into the update cache folder, streamed to "<name>.part" and renamed when
// complete. A stale ".part" and an older package of the same name are removed first; a failed
// or cancelled download leaves nothing behind. The package's size as the manifest names it is a
// hard cap (a byte more fails the download); redirects are refused.
class PackageDownloader {
public:
    // The package kinds this build can install, in the order they are matched.
    static const QStringList& allowedExtensions();
    static QString extensionFor(DistributionVariant variant);

    explicit PackageDownloader(UpdateSettings settings);
    ~PackageDownloader();

    // The last path segment, decoded, when it is made of [A-Za-z0-9._-], has no leading dot,
    // at most 100 characters and an allowed extension; "update" + the extension otherwise (the
    // variant's extension when the URL names none).
    static QString packageFileName(const QUrl& url, DistributionVariant variant);
    // https with a host; plain http only to the loopback host when `allowLoopbackHttp`.
    static bool isAllowedDownloadUrl(const QUrl& url, bool allowLoopbackHttp);

    // The full path of the downloaded package. Throws DownloadCancelledError when cancelled,
    // another error on any failure. `sizeBytes`: the package's size as the manifest names it;
    // without one the settings' `maxPackageBytes` caps it.
    QCoro::Task<QString>
    downloadToAppUpdateCache(QString url, std::shared_ptr<DownloadCancelHandle> handle,
                             std::function<void(std::optional<double>)> progress,
                             std::optional<qint64> sizeBytes = std::nullopt);

private:
    UpdateSettings m_settings;
    // Shared with running downloads, which may outlive the downloader.
    std::shared_ptr<QNetworkAccessManager> m_client;
};
