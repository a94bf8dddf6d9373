#include "platform/async_task.h"
#include "platform/detached_tasks.h"

#include "platform/logger.h"

#include <QCoroTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>

namespace {

std::atomic<int> g_runningDetached{0};

// The task is a parameter, so it lives in this coroutine's frame until it has finished; the
// frame frees itself at the end because nobody holds the returned task.
QCoro::Task<void> awaitAndLog(QCoro::Task<void> task, QString what) {
    const QString prefix = what + QStringLiteral(" failed: ");
    struct Running {
        Running() { ++g_runningDetached; }
        ~Running() { --g_runningDetached; }
    } running;
    try {
        co_await task;
    } catch (const std::exception& error) {
        appLog().error(prefix, error);
    } catch (...) {
        appLog().error(prefix + QStringLiteral("unknown exception"), StackTrace::current());
    }
}

} // namespace

void fireAndForget(QCoro::Task<void> task, QString what) {
    awaitAndLog(std::move(task), std::move(what));
}

int runningDetachedTasks() {
    return g_runningDetached.load();
}

QCoro::Task<void> delay(int ms) {
    // A coarse timer may fire up to 5 % early; callers count on at least `ms`.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(timer).waitForTimeout();
}
