#pragma once

#include "analytics/analytics_client.h"
#include "analytics/analytics_config.h"
#include "analytics/analytics_event_queue.h"

#include <QDateTime>
#include <QLocale>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsHttpClient;

// Our analytics client: builds each event in the collection format of the analytics server,
// posts it through AnalyticsHttpClient and keeps what was not accepted in a persisted queue,
// sent again after the next success and on flush. Sends "first_open" once per installation.
class QueuedAnalyticsClient final : public AnalyticsClient,
                                    public std::enable_shared_from_this<QueuedAnalyticsClient> {
public:
    // What the payload reads of its surroundings; tests replace them.
    struct Environment {
        std::function<QDateTime()> now;
        std::function<QString()> language;
        std::function<QString()> screen;
    };

    QueuedAnalyticsClient(AnalyticsConfig config, QString userId,
                          std::shared_ptr<AnalyticsHttpClient> http, Environment environment = {});

    // Loads the queue and sends "first_open" when this installation never did.
    void start();

    QCoro::Task<bool> sendEvent(QString name, QVariantMap data) override;
    QCoro::Task<bool> sendPageView(QString url, QString title) override;
    QCoro::Task<void> flush() override;
    void dispose() override;

    const AnalyticsEventQueue& queue() const { return m_queue; }

    // {"type": "event", "payload": {website, url, hostname, language, screen, title, name, data,
    // id}} with absent members left out.
    QByteArray buildBody(const QString& url, const std::optional<QString>& title,
                         const std::optional<QString>& name, const QVariantMap& data);

    // The platform locale ("en_US", "zh_CN") and the first window's size in physical pixels.
    static QString platformLanguage();
    // Language, script and country joined by "_" ("zh_Hans_CN"); "unknown" for the C locale.
    static QString localeText(const QLocale& locale);
    static QString firstWindowScreen();

private:
    QCoro::Task<bool> post(QByteArray body);
    qint64 nowMs() const;

    AnalyticsConfig m_config;
    QString m_userId;
    std::shared_ptr<AnalyticsHttpClient> m_http;
    Environment m_environment;
    AnalyticsEventQueue m_queue;
    std::optional<QString> m_language;
    std::optional<QString> m_screen;
    bool m_flushing = false;
    bool m_disposed = false;
};
