#pragma once

#include <QString>

namespace testing_support {

// Loads the real core library built beside the tests (once per process) and initialises it with
// a fresh, empty documents folder, which it returns. Each call starts a new empty store.
QString startRealCore();

} // namespace testing_support
