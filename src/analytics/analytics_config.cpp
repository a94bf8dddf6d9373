/*
 * Builds the analytics settings from trimmed text and picks the queue file, where an explicit path
 * wins over the application data folder.
 */
#include "analytics/analytics_config.h"

#include <QDir>
#include <QStandardPaths>

QString AnalyticsConfig::resolvedQueueFilePath() const {
    if (!queueFilePath.isEmpty())
        return queueFilePath;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("analytics_queue.json"));
}

AnalyticsConfig AnalyticsConfig::make(const QString& endpoint, const QString& websiteId,
                                      const QString& hostName) {
    AnalyticsConfig config;
    QString base = endpoint.trimmed();
    // Drops one slash only, so that sendUrl(), which appends "/api/send", does not double it.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    config.endpointBase = base;
    config.websiteId = websiteId.trimmed();
    config.hostName = hostName.trimmed();
    return config;
}
