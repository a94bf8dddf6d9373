/*
 * Keeps unsent events in memory, oldest first, along with the first-open flag, and stores both in
 * one JSON file. load() replaces the events and flag with the file's content; the other changes
 * touch memory only and last past a restart only once save() succeeds. takeSendable() hands out a
 * copy, so events stay queued until remove() is given their ids.
 */
#include "analytics/analytics_event_queue.h"

#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using Json = nlohmann::ordered_json;

AnalyticsEventQueue::AnalyticsEventQueue(QString path, int maxEvents, qint64 maxAgeMs)
    : m_path(std::move(path)), m_maxEvents(maxEvents), m_maxAgeMs(maxAgeMs) {}

void AnalyticsEventQueue::load() {
    m_events.clear();
    m_firstOpenSent = false;
    QFile file(m_path);
    // A missing file is a normal empty start, so it logs no warning.
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray content = file.readAll();
        const Json json = Json::parse(content.constData(), content.constData() + content.size());
        if (!json.is_object())
            throw std::runtime_error("not a JSON object");
        if (const auto sent = json.find("first_open_sent"); sent != json.end() && sent->is_boolean())
            m_firstOpenSent = sent->get<bool>();
        const auto events = json.find("events");
        if (events == json.end() || !events->is_array())
            return;
        for (const Json& entry : *events) {
            const auto at = entry.find("created_at");
            const auto body = entry.find("body");
            // A malformed entry is skipped alone, while text that does not parse discards the
            // whole queue.
            if (!entry.is_object() || at == entry.end() || !at->is_number_integer() ||
                body == entry.end() || !body->is_object())
                continue;
            // Ids are not stored in the file; m_lastId keeps counting across loads, so an id from
            // before a reload cannot match a newly loaded event.
            m_events.append({++m_lastId, at->get<qint64>(), QByteArray::fromStdString(body->dump())});
        }
        while (m_events.size() > m_maxEvents)
            m_events.removeFirst();
    } catch (const std::exception& error) {
        appLog().warning(
            QStringLiteral("[Analytics] reading the event queue failed, starting empty: ") +
            m_path + QStringLiteral(" ") + QString::fromUtf8(error.what()));
        m_events.clear();
    }
}

bool AnalyticsEventQueue::save() const {
    // The bodies are JSON texts this client built itself; they go in as they are, so a write
    // costs no parsing.
    QByteArray text;
    // Only a size hint, guessing that all bodies resemble the first: 10 events with a 200-byte
    // first body reserve 64 + 10 * 248 = 2544 bytes.
    text.reserve(64 + m_events.size() * (m_events.isEmpty() ? 0 : m_events.first().body.size() + 48));
    text += m_firstOpenSent ? "{\"first_open_sent\":true,\"events\":["
                            : "{\"first_open_sent\":false,\"events\":[";
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        if (i > 0)
            text += ',';
        text += "{\"created_at\":";
        text += QByteArray::number(m_events[i].createdAtMs);
        text += ",\"body\":";
        text += m_events[i].body;
        text += '}';
    }
    text += "]}";
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves the previous queue intact.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        appLog().warning(QStringLiteral("[Analytics] writing the event queue failed: ") + m_path +
                         QStringLiteral(" ") + file.errorString());
        return false;
    }
    return true;
}

void AnalyticsEventQueue::markFirstOpenSent() {
    m_firstOpenSent = true;
}

void AnalyticsEventQueue::push(QByteArray body, qint64 nowMs) {
    m_events.append({++m_lastId, nowMs, std::move(body)});
    // Over the limit the oldest events go first: with a limit of 500, the 501st push drops the
    // front one.
    while (m_events.size() > m_maxEvents)
        m_events.removeFirst();
}

QList<AnalyticsEventQueue::Event> AnalyticsEventQueue::takeSendable(qint64 nowMs) {
    // Expired events are dropped for good here. An age equal to the limit is still kept, as is an
    // event stamped later than nowMs, whose age is negative.
    m_events.removeIf([&](const Event& event) { return nowMs - event.createdAtMs > m_maxAgeMs; });
    return m_events;
}

// Matching by id rather than position stays correct when events were pushed or dropped since the
// list was taken; unknown ids are ignored.
void AnalyticsEventQueue::remove(const QSet<quint64>& ids) {
    m_events.removeIf([&](const Event& event) { return ids.contains(event.id); });
}
