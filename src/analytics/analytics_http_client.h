#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

// The transport of analytics events: one JSON POST per event. Only status 200 counts as sent;
// the server's "x-umami-cache" token is kept and sent back with later events. Never throws.
class AnalyticsHttpClient {
public:
    explicit AnalyticsHttpClient(int timeoutMs = 5000,
                                 QString userAgent = buildSafeAnalyticsUserAgent());
    ~AnalyticsHttpClient();
    AnalyticsHttpClient(const AnalyticsHttpClient&) = delete;
    AnalyticsHttpClient& operator=(const AnalyticsHttpClient&) = delete;

    // True when the server accepted the event. `timeoutMs` bounds the connection and, again,
    // the wait for the response head.
    QCoro::Task<bool> send(QString url, QByteArray jsonBody);
    // Aborts open requests; later sends return false without a request.
    void dispose();
    bool isDisposed() const;
    QString cacheToken() const;

    // A browser-like user agent naming this system; the OS version is reduced to printable
    // ASCII.
    static QString buildSafeAnalyticsUserAgent();
    static QString buildSafeAnalyticsUserAgent(const QString& osVersion);
    static QString _asciiOsVersionToken(const QString& osVersion);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
