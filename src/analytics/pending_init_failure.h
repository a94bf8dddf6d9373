#pragma once

#include "platform/stack_trace.h"

#include <exception>
#include <optional>

// Keeps the core library's start-up failure until analytics has started, which reports it once
// as init_library_fail.
struct PendingInitLibraryFailure {
    std::exception_ptr error;
    StackTrace stackTrace;
};

void seedPendingInitLibraryFailure(std::exception_ptr error, StackTrace stackTrace);
// Hands the kept failure over once; empty afterwards.
std::optional<PendingInitLibraryFailure> takePendingInitLibraryFailure();
