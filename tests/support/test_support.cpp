#include "support/test_support.h"

#include "l10n/app_translations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QSemaphore>
#include <QThreadPool>

#include <utility>

namespace testing_support {

static QTemporaryDir& homeDir()
{
    static QTemporaryDir dir(QDir::tempPath() + "/tulm-test-XXXXXX");
    return dir;
}

QString tempHome()
{
    return homeDir().path();
}

QString makeTempDir(const QString& name)
{
    static int counter = 0;
    const QString path = QDir(tempHome()).filePath(QStringLiteral("%1-%2").arg(name).arg(++counter));
    QDir().mkpath(path);
    return path;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done())
            QThread::msleep(1);
    }
    return done();
}

void switchAppLanguage(const QString& locale) {
    AppTranslations::install(AppLocale::fromString(locale));
    // Qt posts the change to every window; deliver it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

ScopedAppLanguage::ScopedAppLanguage(const QString& locale) {
    switchAppLanguage(locale);
}

ScopedAppLanguage::~ScopedAppLanguage() {
    switchAppLanguage(QStringLiteral("en_US"));
}

struct HeldThreadPool::Gate {
    QSemaphore holding;
    QSemaphore letGo;
};

HeldThreadPool::HeldThreadPool()
    : m_gate(std::make_shared<Gate>()),
      m_maxThreads(QThreadPool::globalInstance()->maxThreadCount()) {
    QThreadPool* pool = QThreadPool::globalInstance();
    // Work already running may finish, but no worker takes queued work while this one holds.
    pool->setMaxThreadCount(1);
    pool->start([gate = m_gate] {
        gate->holding.release();
        gate->letGo.acquire();
    });
    m_gate->holding.acquire();
}

HeldThreadPool::~HeldThreadPool() {
    release();
}

void HeldThreadPool::release() {
    if (std::exchange(m_released, true))
        return;
    m_gate->letGo.release();
    QThreadPool::globalInstance()->setMaxThreadCount(m_maxThreads);
}

} // namespace testing_support
