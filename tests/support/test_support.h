#pragma once

#include <QString>

#include <functional>

namespace testing_support {

// The temporary HOME of this test process (removed at exit).
QString tempHome();
// A fresh, empty temporary folder inside it.
QString makeTempDir(const QString& name = QStringLiteral("dir"));

// Runs the event loop until `done` returns true or `timeoutMs` passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs a coroutine-returning callable to completion on the event loop and returns its value.
// Defined in test_coro.h to keep QCoro out of tests that do not need it.

} // namespace testing_support
