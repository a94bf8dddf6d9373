#pragma once

#include "platform/stack_trace.h"

#include <exception>
#include <optional>

// The core library's start-up failure, kept by the analytics service until analytics has
// started, which reports it once as init_library_fail.
struct PendingInitLibraryFailure {
    std::exception_ptr error;
    StackTrace stackTrace;
};
