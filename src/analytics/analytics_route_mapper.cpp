/*
 * Reduces a route to a fixed page name by cleaning the path and then trying rules from special to
 * general, so a note's own path segment never reaches the result.
 */
#include "analytics/analytics_route_mapper.h"

#include <QStringList>

std::optional<QString> AnalyticsRouteMapper::mapUriPath(const QString& uriPath) {
    QString path = uriPath.trimmed();
    if (path.isEmpty())
        path = QStringLiteral("/");
    // The query goes before the slash, so "/settings/?a=1" becomes "/settings/" and then
    // "/settings".
    if (const qsizetype query = path.indexOf(QLatin1Char('?')); query >= 0)
        path.truncate(query);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    if (path == QLatin1String("/") || path == QLatin1String("/home"))
        return QStringLiteral("/");
    // Must come before the "/note/" prefix rule, which would report it as "/note", as it does
    // "/note/42".
    if (path == QLatin1String("/note/new"))
        return path;
    if (path.startsWith(QLatin1String("/note/")))
        return QStringLiteral("/note");
    if (path.startsWith(QLatin1String("/publish-preview")))
        return QStringLiteral("/publish-preview");
    static const QStringList same{
        QStringLiteral("/preview"),           QStringLiteral("/pdf-export"),
        QStringLiteral("/webBrowser"),        QStringLiteral("/settings"),
        QStringLiteral("/settings/language"), QStringLiteral("/settings/theme"),
        QStringLiteral("/settings/font"),     QStringLiteral("/settings/export"),
        QStringLiteral("/settings/import"),   QStringLiteral("/settings/deploy"),
    };
    if (same.contains(path))
        return path;
    return std::nullopt;
}
