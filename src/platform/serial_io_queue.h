#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent>

// One background thread whose jobs run alone, in the order they were queued: the file stores
// that must never interleave a read-change-write with another keep one each.
class SerialIoQueue {
public:
    explicit SerialIoQueue(const QString& name) {
        m_pool.setMaxThreadCount(1);
        m_pool.setObjectName(name);
    }
    SerialIoQueue(const SerialIoQueue&) = delete;
    SerialIoQueue& operator=(const SerialIoQueue&) = delete;

    // Name the job before awaiting: a lambda built inside a co_await expression can be
    // destroyed twice by g++ 12.
    template <typename F> auto run(F job) -> QCoro::Task<decltype(job())> {
        co_return co_await QtConcurrent::run(&m_pool, std::move(job));
    }

    // Blocks until every job queued so far has run.
    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};
