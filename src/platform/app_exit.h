#pragma once

#include <functional>

// Ends the application with `code`: the event loop stops and main() returns. Tests replace the
// handler to see the request without ending the test program.
void requestAppExit(int code);
void setAppExitHandlerForTesting(std::function<void(int code)> handler);
