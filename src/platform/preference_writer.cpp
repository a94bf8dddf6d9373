#include "platform/preference_writer.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/serial_io_queue.h"

#include <QSettings>

namespace {

SerialIoQueue& queue() {
    static SerialIoQueue queue(QStringLiteral("preferences-io"));
    return queue;
}

} // namespace

QCoro::Task<bool> writePreference(QString key, QVariant value) {
    auto job = [key = std::move(key), value = std::move(value)] {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
        return settings.status() == QSettings::NoError;
    };
    // Named before the co_await: g++ 12 mishandles temporaries inside one.
    auto write = queue().run(std::move(job));
    co_return co_await std::move(write);
}

void writePreferenceLater(QString key, QVariant value, QString failureLog) {
    fireAndForget(
        [](QString key, QVariant value, QString failureLog) -> QCoro::Task<void> {
            const QString shown = value.toString();
            auto write = writePreference(std::move(key), std::move(value));
            if (!co_await std::move(write))
                appLog().error(failureLog + shown);
        }(std::move(key), std::move(value), std::move(failureLog)),
        QStringLiteral("[Preferences] write"));
}
