#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace testing_support {

// The temporary HOME of this test process (removed at exit).
QString tempHome();
// A fresh, empty temporary folder inside it.
QString makeTempDir(const QString& name = QStringLiteral("dir"));

// Runs the event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Installs a language's catalogues ("zh_CN", "en_US") and delivers the language change to every
// widget; the English of the test main comes back when it ends.
class ScopedAppLanguage {
public:
    explicit ScopedAppLanguage(const QString& locale);
    ~ScopedAppLanguage();
    ScopedAppLanguage(const ScopedAppLanguage&) = delete;
    ScopedAppLanguage& operator=(const ScopedAppLanguage&) = delete;
};
// Installs a language for the rest of the test (ScopedAppLanguage without the way back).
void switchAppLanguage(const QString& locale);

// Keeps the one worker of the global thread pool busy until release() or the end of the scope,
// so work handed to the pool (QtConcurrent::run) waits in its queue: a test can see that the
// caller went on without it instead of doing it on its own thread.
class HeldThreadPool {
public:
    HeldThreadPool();
    ~HeldThreadPool();
    void release();
    HeldThreadPool(const HeldThreadPool&) = delete;
    HeldThreadPool& operator=(const HeldThreadPool&) = delete;

private:
    struct Gate;
    // Shared with the worker, which may still be returning when this object is gone.
    std::shared_ptr<Gate> m_gate;
    int m_maxThreads;
    bool m_released = false;
};

// Runs a coroutine-returning callable to completion on the event loop and returns its value.
// Defined in test_coro.h to keep QCoro out of tests that do not need it.

} // namespace testing_support
