#include "update/update_launch_targets.h"

#include <QRegularExpression>

bool UpdateLaunchTargets::hasSideloadArtifact(const LatestRelease& release) {
    return release.artifact && !release.artifact->downloadUrl.trimmed().isEmpty() &&
           release.hasSideloadCryptoMetadata();
}

std::optional<QUrl> UpdateLaunchTargets::resolveStoreHttpsUri(const LatestRelease& release) {
    return _tryParseUri(release.manifest.appStoreUrl);
}

bool UpdateLaunchTargets::hasStoreLaunchUri(const LatestRelease& release) {
    return resolveStoreHttpsUri(release).has_value();
}

bool UpdateLaunchTargets::hasAnyUserAction(const LatestRelease& release) {
    return hasStoreLaunchUri(release) || hasSideloadArtifact(release);
}

std::optional<QUrl> UpdateLaunchTargets::_tryParseUri(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (digits.match(trimmed).hasMatch()) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(QLatin1String(kStoreWebHost));
        url.setPath(QStringLiteral("/app/id") + trimmed);
        return url;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    // Only a web page on a named host opens; no other scheme reaches the URL launcher.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}
