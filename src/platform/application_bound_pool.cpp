#include "platform/application_bound_pool.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <utility>

namespace {

QThreadPool* g_pool = nullptr;

void finishPool() {
    QThreadPool* pool = std::exchange(g_pool, nullptr);
    // Running and queued jobs end here: the application's destructor calls this before it
    // takes the platform down.
    pool->waitForDone();
    delete pool;
}

} // namespace

QThreadPool* applicationBoundPool() {
    Q_ASSERT(QCoreApplication::instance());
    if (!g_pool) {
        g_pool = new QThreadPool;
        g_pool->setObjectName(QStringLiteral("applicationBoundPool"));
        qAddPostRoutine(finishPool);
    }
    return g_pool;
}
