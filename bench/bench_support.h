#pragma once

// Runs a task on the event loop until it finishes; benchmarks time calls this way, as the
// application's interface thread would see them.

#include <QCoroTask>
#include <QEventLoop>

#include <optional>

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<void> {
        value.emplace(co_await task);
        loop.quit();
    };
    auto running = run();
    if (!value)
        loop.exec();
    return std::move(*value);
}

inline void await(QCoro::Task<void> task)
{
    bool done = false;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<void> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = run();
    if (!done)
        loop.exec();
}
