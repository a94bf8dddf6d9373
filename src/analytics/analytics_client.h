#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

// The client that carries usage events to the analytics server (building, sending, queueing).
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Sends one event; true when the server accepted it, false when it was only queued.
    // An empty map means no data.
    virtual QCoro::Task<bool> sendEvent(QString name, QVariantMap data) = 0;
    // Sends one page view; true when the server accepted it.
    virtual QCoro::Task<bool> sendPageView(QString url, QString title) {
        Q_UNUSED(url);
        Q_UNUSED(title);
        co_return false;
    }
    // Sends what is queued.
    virtual QCoro::Task<void> flush() { co_return; }
    // Stops sending; open requests end as not sent.
    virtual void dispose() {}
};
