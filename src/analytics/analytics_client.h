#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

// The transport of usage events. The real client (user id, HTTP, queueing) plugs in here.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Sends one event; true when the server accepted it, false when it was only queued.
    // An empty map means no data.
    virtual QCoro::Task<bool> sendEvent(QString name, QVariantMap data) = 0;
};
