#pragma once

#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"

#include <memory>

namespace testing_support {

// Starts the container's core start-up state at `state`, as start-up would have recorded it.
inline void setCoreBootstrap(ProviderContainer& container, CoreLibraryBootstrapState state) {
    container.overrideWith(coreLibraryBootstrapProvider, [state](Ref&) {
        return std::make_unique<CoreLibraryBootstrapNotifier>(state);
    });
}

} // namespace testing_support
