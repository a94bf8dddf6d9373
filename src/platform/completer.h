#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A value that arrives later, awaited with co_await from any number of QCoro tasks:
//
//   Completer<QVariant> done;
//   … co_await done.future();   // elsewhere: done.complete(result);
//
// fail(error) instead makes every co_await of the future throw that error.
//
// Waiters resume on a later event-loop turn, never inside complete(), so the code that
// completes (a pop, a close) finishes before the awaiting code runs. Interface thread only.
template <typename T> class Completer {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool isCompleted() const { return value.has_value() || error; }
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept { return m_state->isCompleted(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
        T await_resume() {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            return *m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->isCompleted(); }

    // The first complete() or fail() wins; later calls are ignored.
    void complete(T value) {
        if (m_state->isCompleted())
            return;
        m_state->value.emplace(std::move(value));
        resumeWaiters();
    }
    void fail(std::exception_ptr error) {
        if (m_state->isCompleted() || !error)
            return;
        m_state->error = std::move(error);
        resumeWaiters();
    }

    // Awaitable; copies share the same value.
    Awaiter future() const { return Awaiter(m_state); }

    // Copies of one completer are equal; separately made completers are not.
    friend bool operator==(const Completer& a, const Completer& b) { return a.m_state == b.m_state; }

private:
    void resumeWaiters() {
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto waiter : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> m_state;
};
