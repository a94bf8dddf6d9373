#pragma once

#include <functional>
#include <memory>

// A restartable one-shot timer. Code that waits hands it in so that tests can drive the wait
// with their own clock instead of sleeping.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Calls `fire` once after `delayMs`, replacing any pending call.
    virtual void start(int delayMs, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

// The timer of the event loop; nothing fires after it is destroyed.
std::unique_ptr<OneShotTimer> makeQtOneShotTimer();
