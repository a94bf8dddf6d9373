#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <coroutine>
#include <utility>

namespace future_answer_detail {

template <typename T> class FromEventLoop {
public:
    explicit FromEventLoop(QFuture<T> future) : m_future(std::move(future)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        // A watcher posts its news, also of a future that finished before it watched.
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        watcher->setFuture(m_future);
    }
    T await_resume() { return m_future.result(); }

private:
    QFuture<T> m_future;
};

} // namespace future_answer_detail

// The result of `future` (work on another thread), taken on this thread from its event loop and
// never before the caller has returned to it. Awaiting a QFuture directly takes a future that is
// already finished at once: when the other thread wins that race, the answer reaches the asker
// inside its own call, before it has begun to wait for it.
template <typename T> QCoro::Task<T> answerFromEventLoop(QFuture<T> future) {
    future_answer_detail::FromEventLoop<T> answer(std::move(future));
    co_return co_await answer;
}
