#pragma once

#include <QTimer>

#include <coroutine>

// co_await nextEventLoopTurn(): resumes from a zero-length timer, after the calls and events
// already queued (a broadcast's deliveries, for example) have run.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const {
        QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}
};

inline NextEventLoopTurn nextEventLoopTurn() {
    return {};
}
