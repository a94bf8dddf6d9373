#pragma once

#include "commands/commands_module.h"
#include "core_generated.h"
#include "library/library_host.h"
#include "publishing/publishing_module.h"

#include <functional>
#include <memory>

namespace corelib {

// What the modules need of the process around them (the runtime).
struct CoreHooks {
    PublishingModule::PostToChannel post;
    CommandsModule::CallbackInvoker invokeCallback;
    CommandsModule::CallbackRelease releaseCallback;
    // Replaceable so tests can make equal or ordered timestamps.
    Library::Clock clock;
};

// The core: one object per module over the library they share. The runtime holds `services`;
// the rest is for shutting down and for tests.
struct Core {
    std::shared_ptr<CoreServices> services;
    std::shared_ptr<LibraryHost> library;
    std::shared_ptr<CommandsModule> commands;
    // Ends at once what would keep the runtime's shutdown waiting on the calls its workers run:
    // user scripts, the preview server with its connections, deploy runs and validations, PDF
    // typesetting, the search index's rebuild. Keeps no module alive; safe from any thread.
    std::function<void()> stopLongWork;
};

Core assembleCore(CoreHooks hooks = {});

} // namespace corelib
