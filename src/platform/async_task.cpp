#include "platform/async_task.h"

#include "platform/logger.h"

#include <QCoroTimer>

#include <chrono>
#include <exception>

namespace {

// The task is a parameter, so it lives in this coroutine's frame until it has finished; the
// frame frees itself at the end because nobody holds the returned task.
QCoro::Task<void> awaitAndLog(QCoro::Task<void> task, QString what) {
    const QString prefix = what + QStringLiteral(" failed: ");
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

QCoro::Task<void> delay(int ms) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}
