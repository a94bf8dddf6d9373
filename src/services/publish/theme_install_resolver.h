#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the core's preview calls need of a theme: the zip to use, or none for a theme of the
// catalogue, which the core has built in.
struct ThemeInstallParams {
    std::optional<QString> localZipPath;

    bool operator==(const ThemeInstallParams&) const = default;
};

// Turns a site's theme expression into what the preview needs: a local zip is looked up in the
// theme folders, a URL theme is downloaded once into the theme cache.
class ThemeInstallResolver {
public:
    // A download gives up when nothing answers within connectTimeoutMs, when no data arrives
    // for idleTimeoutMs, when it has not ended within totalTimeoutMs, when the zip grows past
    // maxBytes (the core's limit for a theme zip) or when the peer redirects.
    struct Limits {
        int connectTimeoutMs = 20000;
        int idleTimeoutMs = 60000;
        int totalTimeoutMs = 15 * 60 * 1000;
        qint64 maxBytes = qint64(50) * 1024 * 1024;
    };

    explicit ThemeInstallResolver(Ref& ref);
    ThemeInstallResolver(std::function<QString()> documentsDirectory, Limits limits);
    virtual ~ThemeInstallResolver() = default;

    // Fails with a StateError for an empty or invalid expression or a missing local zip, and
    // with the download's error for a URL theme that cannot be fetched (no file is left).
    virtual QCoro::Task<ThemeInstallParams> resolveForPreview(QString expression);
    // Deletes the cached zip of a URL theme, so the next preview downloads it again.
    virtual QCoro::Task<void> clearUrlThemeCacheIfNeeded(QString expression);

private:
    QCoro::Task<void> download(QString url, QString target);

    std::function<QString()> m_documents;
    Limits m_limits;
};

inline const ServiceProvider<ThemeInstallResolver> themeInstallResolverProvider;
