#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

// Watches the interface thread from a thread of its own: when the event loop has not turned for
// longer than the threshold, it takes the interface thread's stack while it is still stuck and
// logs it as a warning, again each time the stall doubles, and logs the whole length once the
// loop turns again. Made and destroyed on the interface thread; one at a time.
class UiStallWatchdog final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultThresholdMs = 200;

    explicit UiStallWatchdog(int thresholdMs = kDefaultThresholdMs, QObject* parent = nullptr);
    ~UiStallWatchdog() override;

    // The development build keeps one running for the application's life.
    static void startForApplication();

Q_SIGNALS:
    // On the interface thread, once the stall is over: how long it lasted and the stack taken
    // while it lasted (empty when it could not be taken).
    void stallEnded(int milliseconds, const QString& stack);

private:
    struct Private;
    std::unique_ptr<Private> d;
    QTimer* m_heartbeat;
};
