#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A value that arrives later, awaited with co_await from any number of QCoro tasks:
//
//   Completer<QVariant> done;
//   … co_await done.future();   // elsewhere: done.complete(result);
//
// Waiters resume on a later event-loop turn, never inside complete(), so the code that
// completes (a pop, a close) finishes before the awaiting code runs. Interface thread only.
template <typename T> class Completer {
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
        T await_resume() { return *m_state->value; }

    private:
        std::shared_ptr<State> m_state;
    };

    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->value.has_value(); }

    // The first call wins; later calls are ignored.
    void complete(T value) {
        if (m_state->value)
            return;
        m_state->value.emplace(std::move(value));
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto waiter : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    // Awaitable; copies share the same value.
    Awaiter future() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};
