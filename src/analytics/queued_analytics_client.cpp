/*
 * Turns events into JSON bodies and posts them, with a queue behind the transport for those that
 * fail. Events and page views both pass through buildBody and post; post queues a refused body,
 * and after an accepted one starts flush if older events wait. Flush sends these in turn and stops
 * at the first refusal. The sends are coroutines that hold a shared pointer to the client, so it
 * has to be owned by a shared_ptr before the first one.
 */
#include "analytics/queued_analytics_client.h"

#include "analytics/analytics_http_client.h"
#include "platform/async_task.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QLocale>
#include <QWindow>

using Json = nlohmann::ordered_json;

namespace {

Json toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    // Other types go as text; one that QVariant cannot convert to a string becomes an empty
    // string.
    default:
        return value.toString().toStdString();
    }
}

} // namespace

// The queue takes its limits from m_config, not from the moved-from parameter. This relies on
// m_config being declared before m_queue in the class.
QueuedAnalyticsClient::QueuedAnalyticsClient(AnalyticsConfig config, QString userId,
                                             std::shared_ptr<AnalyticsHttpClient> http,
                                             Environment environment)
    : m_config(std::move(config)), m_userId(std::move(userId)), m_http(std::move(http)),
      m_environment(std::move(environment)),
      m_queue(m_config.resolvedQueueFilePath(), m_config.maxQueuedEvents, m_config.maxEventAgeMs) {}

void QueuedAnalyticsClient::start() {
    // Loading comes first because the first-open mark is read from the loaded queue.
    m_queue.load();
    if (m_queue.firstOpenSent())
        return;
    // Marked before the send: a failed one waits in the queue rather than being sent twice.
    m_queue.markFirstOpenSent();
    m_queue.save();
    QByteArray body = buildBody(QStringLiteral("/app/launch"), std::nullopt,
                                QStringLiteral("first_open"), {});
    fireAndForget(post(std::move(body)), QStringLiteral("[Analytics] first_open"));
}

qint64 QueuedAnalyticsClient::nowMs() const {
    return (m_environment.now ? m_environment.now() : QDateTime::currentDateTime())
        .toMSecsSinceEpoch();
}

QString QueuedAnalyticsClient::platformLanguage() {
    return localeText(QLocale::system());
}

QString QueuedAnalyticsClient::localeText(const QLocale& locale) {
    // QLocale::name() drops the script, which tells zh_Hans from zh_Hant.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("unknown");
    QStringList parts{QLocale::languageToCode(locale.language())};
    if (locale.script() != QLocale::AnyScript)
        parts << QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        parts << QLocale::territoryToCode(locale.territory());
    return parts.join(QLatin1Char('_'));
}

QString QueuedAnalyticsClient::firstWindowScreen() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        // Window sizes are in device-independent pixels: 1280x800 at a ratio of 1.5 becomes
        // 1920x1200.
        const QSize size = window->size() * window->devicePixelRatio();
        if (size.isEmpty())
            continue;
        return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    }
    return QStringLiteral("unknown");
}

QByteArray QueuedAnalyticsClient::buildBody(const QString& url, const std::optional<QString>& title,
                                            const std::optional<QString>& name,
                                            const QVariantMap& data) {
    // Read once, with the first event.
    if (!m_language)
        m_language = m_environment.language ? m_environment.language() : platformLanguage();
    if (!m_screen)
        m_screen = m_environment.screen ? m_environment.screen() : firstWindowScreen();
    Json payload = Json::object();
    // Leaves out empty strings. Title and name do not go through it: once given, they are written
    // even when empty.
    auto put = [&payload](const char* key, const QString& value) {
        if (!value.isEmpty())
            payload[key] = value.toStdString();
    };
    // ordered_json keeps insertion order, so the order of these calls is the order in the body.
    put("website", m_config.websiteId);
    put("url", url);
    put("hostname", m_config.hostName);
    put("language", *m_language);
    put("screen", *m_screen);
    if (title)
        payload["title"] = title->toStdString();
    if (name)
        payload["name"] = name->toStdString();
    if (!data.isEmpty()) {
        Json object = Json::object();
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        payload["data"] = std::move(object);
    }
    put("id", m_userId);
    Json body = Json::object();
    body["type"] = "event";
    body["payload"] = std::move(payload);
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<bool> QueuedAnalyticsClient::sendEvent(QString name, QVariantMap data) {
    QByteArray body = buildBody(m_config.customEventUrl, std::nullopt, name, data);
    co_return co_await post(std::move(body));
}

QCoro::Task<bool> QueuedAnalyticsClient::sendPageView(QString url, QString title) {
    QByteArray body = buildBody(url, title, std::nullopt, {});
    co_return co_await post(std::move(body));
}

QCoro::Task<bool> QueuedAnalyticsClient::post(QByteArray body) {
    // Keeps the client alive until the send has finished, even if its owner lets go meanwhile.
    const std::shared_ptr<QueuedAnalyticsClient> self = shared_from_this();
    // After dispose an event is dropped: neither sent nor queued.
    if (m_disposed)
        co_return false;
    // The body is not moved here, as a refused send still needs it for the queue.
    const bool sent = co_await m_http->send(m_config.sendUrl(), body);
    if (!sent) {
        m_queue.push(std::move(body), nowMs());
        m_queue.save();
        co_return false;
    }
    // A success shows that the server can be reached. The flag is checked again because dispose
    // may have run during the wait.
    if (m_queue.size() > 0 && !m_disposed)
        fireAndForget(flush(), QStringLiteral("[Analytics] resend queue"));
    co_return true;
}

QCoro::Task<void> QueuedAnalyticsClient::flush() {
    const std::shared_ptr<QueuedAnalyticsClient> self = shared_from_this();
    // One flush at a time: events stay queued until they are removed below, so a second run could
    // send the same ones again.
    if (m_flushing || m_disposed)
        co_return;
    m_flushing = true;
    const int before = m_queue.size();
    const QList<AnalyticsEventQueue::Event> pending = m_queue.takeSendable(nowMs());
    // Ids rather than positions, because post may add events to the queue during the waits.
    QSet<quint64> accepted;
    for (const AnalyticsEventQueue::Event& event : pending) {
        if (m_disposed)
            break;
        const bool sent = co_await m_http->send(m_config.sendUrl(), event.body);
        // The server is unreachable again; the rest waits for the next success.
        if (!sent)
            break;
        accepted.insert(event.id);
    }
    // Also reached after a break: if the second of three events is refused, only the first is
    // removed.
    m_queue.remove(accepted);
    if (m_queue.size() != before)
        m_queue.save();
    m_flushing = false;
}

// Leaves the queue as it is. A send under way that then fails is still queued by post.
void QueuedAnalyticsClient::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_http->dispose();
}
