/*
 * Runs the wait on one QTimer and keeps the callback in a single slot, which start() overwrites
 * and the timeout empties.
 */
#include "platform/one_shot_timer.h"

#include <QTimer>

#include <utility>

namespace {

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Taken first: the call may start the timer again.
            if (auto fire = std::exchange(m_fire, nullptr))
                fire();
        });
    }
    void start(int delayMs, std::function<void()> fire) override {
        // Stored before the timer starts, so a timeout finds the new callback, not the replaced
        // one.
        m_fire = std::move(fire);
        m_timer.start(delayMs);
    }
    void cancel() override {
        m_timer.stop();
        m_fire = nullptr;
    }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

std::unique_ptr<OneShotTimer> makeQtOneShotTimer() {
    return std::make_unique<QtOneShotTimer>();
}
