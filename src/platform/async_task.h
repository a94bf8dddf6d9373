#pragma once

#include <QCoroTask>
#include <QString>

#include <utility>

// Starts `task` without anyone awaiting it. The task runs on as before; when it fails, its
// exception is logged at error level as "<what> failed: <error>" with the error's stack, so
// that a failure in background work never vanishes. `what` names the work ("[NOTE] autosave").
void fireAndForget(QCoro::Task<void> task, QString what);

namespace async_task_detail {
template <typename T> QCoro::Task<void> discardResult(QCoro::Task<T> task) {
    co_await task;
}
} // namespace async_task_detail

// As above, for a task whose result nobody needs.
template <typename T> void fireAndForget(QCoro::Task<T> task, QString what) {
    fireAndForget(async_task_detail::discardResult(std::move(task)), std::move(what));
}

// Completes after `ms` milliseconds of event-loop time (a single-shot timer).
QCoro::Task<void> delay(int ms);
