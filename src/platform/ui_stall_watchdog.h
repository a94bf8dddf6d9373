#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// Watches the interface thread from a thread of its own: when the event loop has not turned for
// longer than the threshold, it takes the interface thread's stack while it is still stuck and
// logs it as a warning, again each time the stall doubles, and logs the whole length once the
// loop turns again. Made and destroyed on the interface thread; one at a time.
class UiStallWatchdog final : public QObject {
public:
    static constexpr int kDefaultThresholdMs = 200;

    explicit UiStallWatchdog(int thresholdMs = kDefaultThresholdMs, QObject* parent = nullptr);
    ~UiStallWatchdog() override;

    // The development build keeps one running for the application's life.
    static void startForApplication();

    // Called on the interface thread once a stall is over: how long it lasted and the stack
    // taken while it lasted (empty when it could not be taken).
    std::function<void(int milliseconds, const QString& stack)> onStallEnded;

private:
    struct Private;
    std::unique_ptr<Private> d;
    QTimer* m_heartbeat;
};
