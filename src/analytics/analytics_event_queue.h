#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// Events that could not be sent, kept in a JSON file until they are, for at most `maxAgeMs`;
// at most `maxEvents`, the oldest giving way. Also remembers whether this installation has
// sent "first_open". A file that cannot be read starts an empty queue (logged) and is
// replaced at the next write.
class AnalyticsEventQueue {
public:
    struct Event {
        quint64 id = 0;
        qint64 createdAtMs = 0;
        QByteArray body; // the event's JSON text as posted
    };

    AnalyticsEventQueue(QString path, int maxEvents, qint64 maxAgeMs);

    void load();
    // Writes the file; false (logged) on failure.
    bool save() const;

    bool firstOpenSent() const { return m_firstOpenSent; }
    void markFirstOpenSent();

    void push(QByteArray body, qint64 nowMs);
    // Drops events older than the age limit and returns the rest, oldest first.
    QList<Event> takeSendable(qint64 nowMs);
    void remove(const QSet<quint64>& ids);

    int size() const { return int(m_events.size()); }
    const QList<Event>& events() const { return m_events; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_maxEvents;
    qint64 m_maxAgeMs;
    bool m_firstOpenSent = false;
    quint64 m_lastId = 0;
    QList<Event> m_events;
};
