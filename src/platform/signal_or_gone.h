#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace signal_or_gone_detail {

template <typename Sender, typename... Args> class SignalOrGone {
public:
    using Result = std::optional<std::tuple<std::decay_t<Args>...>>;

    SignalOrGone(Sender* sender, void (Sender::*signal)(Args...))
        : m_sender(sender), m_signal(signal) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting) {
        auto state = std::make_shared<State>();
        state->waiting = waiting;
        state->fired = QObject::connect(m_sender, m_signal, [this, state](Args... args) {
            if (!state->finish())
                return;
            m_result.emplace(args...);
            state->waiting.resume();
        });
        state->gone = QObject::connect(m_sender, &QObject::destroyed, [state] {
            if (!state->finish())
                return;
            // Not inside the destructor: by the next turn the sender is gone for every guard.
            QTimer::singleShot(0, [state] { state->waiting.resume(); });
        });
    }

    Result await_resume() { return std::move(m_result); }

private:
    struct State {
        std::coroutine_handle<> waiting;
        QMetaObject::Connection fired;
        QMetaObject::Connection gone;
        bool done = false;

        bool finish() {
            if (done)
                return false;
            done = true;
            QObject::disconnect(fired);
            QObject::disconnect(gone);
            return true;
        }
    };

    Sender* m_sender;
    void (Sender::*m_signal)(Args...);
    Result m_result;
};

} // namespace signal_or_gone_detail

// Waits for `signal` of `sender` and answers its arguments, or nothing when the sender is
// destroyed first. A plain wait on the signal of a sender that dies never resumes: its frame,
// and whatever task awaits it, would hang forever.
template <typename Object, typename Sender, typename... Args>
    requires std::is_base_of_v<Sender, Object>
QCoro::Task<std::optional<std::tuple<std::decay_t<Args>...>>>
signalOrGone(Object* sender, void (Sender::*signal)(Args...)) {
    signal_or_gone_detail::SignalOrGone<Sender, Args...> wait(sender, signal);
    co_return co_await wait;
}
