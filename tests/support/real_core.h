#pragma once

#include <QString>

#include <memory>

class CoreLibApi;
class ProviderContainer;

namespace testing_support {

// The real core library built beside the tests, loaded on first use and kept for the process
// (the library's runtime is process-wide).
CoreLibApi& realCore();

// Initialises the real core with a fresh, empty documents folder, which it returns. Each call
// starts a new empty store.
QString startRealCore();

// Puts `core` behind the container's coreLibApiProvider; it must outlive the container.
void useCore(ProviderContainer& container, CoreLibApi& core);
// useCore(container, realCore()).
void useRealCore(ProviderContainer& container);

} // namespace testing_support
