/*
 * Sends each preference write to a serial background queue and remembers its value until the job
 * has run. Reads ask that memory first and the settings second, so they need not wait for the
 * disk. The queue and the memory are shared by the whole process, and a mutex guards the memory
 * because callers and the queue's jobs both touch it.
 */
#include "platform/preference_writer.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/serial_io_queue.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <optional>

namespace {

SerialIoQueue& queue() {
    static SerialIoQueue queue(QStringLiteral("preferences-io"));
    return queue;
}

// The newest value queued for each key whose write has not reached the store yet.
struct Queued {
    QVariant value;
    quint64 sequence = 0;
};

class QueuedWrites {
public:
    quint64 add(const QString& key, const QVariant& value) {
        const QMutexLocker lock(&m_mutex);
        // One counter serves all keys, so a number identifies a single write. A second write of a
        // key replaces the first entry.
        m_writes.insert(key, {value, ++m_sequence});
        return m_sequence;
    }
    // Drops the entry unless a newer write of the key is still waiting.
    void landed(const QString& key, quint64 sequence) {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_writes.constFind(key);
        // If a key is queued as 4 and then as 5, the landing of 4 leaves the entry alone and reads
        // still give the value of 5.
        if (found != m_writes.cend() && found->sequence == sequence)
            m_writes.erase(found);
    }
    std::optional<QVariant> find(const QString& key) const {
        const QMutexLocker lock(&m_mutex);
        const auto found = m_writes.constFind(key);
        if (found == m_writes.cend())
            return std::nullopt;
        return found->value;
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, Queued> m_writes;
    quint64 m_sequence = 0;
};

QueuedWrites& queuedWrites() {
    static QueuedWrites writes;
    return writes;
}

} // namespace

QCoro::Task<bool> writePreference(QString key, QVariant value) {
    // Recorded before the job is queued; otherwise the job could land first and leave an entry
    // that nothing removes.
    const quint64 sequence = queuedWrites().add(key, value);
    auto job = [key = std::move(key), value = std::move(value), sequence] {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
        const bool stored = settings.status() == QSettings::NoError;
        // Comes after sync(), so a reader has the queued value until then. A failed write is
        // dropped too, and reads go back to the settings.
        queuedWrites().landed(key, sequence);
        return stored;
    };
    // Named before the co_await: g++ 12 mishandles temporaries inside one.
    auto write = queue().run(std::move(job));
    co_return co_await std::move(write);
}

void writePreferenceLater(QString key, QVariant value, QString failureLog) {
    fireAndForget(
        [](QString key, QVariant value, QString failureLog) -> QCoro::Task<void> {
            // Taken before the value is moved away, for the failure message.
            const QString shown = value.toString();
            auto write = writePreference(std::move(key), std::move(value));
            if (!co_await std::move(write))
                appLog().error(failureLog + shown);
        }(std::move(key), std::move(value), std::move(failureLog)),
        QStringLiteral("[Preferences] write"));
}

QVariant readPreference(const QSettings& settings, const QString& key) {
    if (std::optional<QVariant> queued = queuedWrites().find(key))
        return *queued;
    return settings.value(key);
}

QCoro::Task<void> preferenceWritesDone() {
    // An empty job takes its place behind the writes already queued, so its completion marks
    // theirs.
    auto nothing = [] {};
    auto done = queue().run(std::move(nothing));
    co_await std::move(done);
}

void waitForPreferenceWrites() {
    queue().waitForDone();
}
