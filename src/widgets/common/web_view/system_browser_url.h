#pragma once

#include <QUrl>

// Whether an address may be handed to the system browser: only web addresses with a host, since
// the system would run anything else (file:, custom schemes) with its own handler.
inline bool isSystemBrowserUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
