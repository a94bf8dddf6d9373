#pragma once

#include "platform/service_provider.h"

#include <QString>

// Where usage events go and how they are kept while they cannot be sent; fixed per build.
// Without an endpoint or a website id analytics never starts.
struct AnalyticsConfig {
    // The server's origin, a trailing "/" dropped; events are posted to "<endpoint>/api/send".
    QString endpointBase;
    QString websiteId;
    // Sent as "hostname"; left out when empty.
    QString hostName;
    int requestTimeoutMs = 5000;
    int maxQueuedEvents = 500;
    qint64 maxEventAgeMs = 172'800'000;
    // The page of custom events.
    QString customEventUrl = QStringLiteral("/event");
    // The persisted queue; AppDataLocation/analytics_queue.json when empty.
    QString queueFilePath;

    bool isConfigured() const {
        return !endpointBase.isEmpty() && !websiteId.trimmed().isEmpty();
    }
    QString sendUrl() const { return endpointBase + QStringLiteral("/api/send"); }
    QString resolvedQueueFilePath() const;

    static AnalyticsConfig make(const QString& endpoint, const QString& websiteId,
                                const QString& hostName);
    // The build's values (generated from the build configuration).
    static AnalyticsConfig fromBuild();
};

inline const ServiceProvider<AnalyticsConfig> analyticsConfigProvider{
    [](Ref&) { return std::make_shared<AnalyticsConfig>(AnalyticsConfig::fromBuild()); }};
