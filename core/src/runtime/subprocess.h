#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corelib {

// One run of an outside program: started with fork and exec (no shell), in a process group of
// its own, with only the environment it is given and the resource limits it is given, its output
// read up to a cap. When the time limit passes, or once the program has ended, the whole group is
// killed, so nothing it started outlives the call.
struct SubprocessRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments; // after the program name
    std::vector<std::string> environment; // "NAME=value" entries, nothing inherited
    std::filesystem::path workingDirectory;
    std::chrono::milliseconds timeLimit{60000};
    size_t outputCap = 64 * 1024; // per stream; the rest is read and dropped
    // Set in the child before exec, 0 for none. Past its address space an allocation fails;
    // at its processor time the kernel sends SIGXCPU, and SIGKILL a second later. With either,
    // the program leaves no core dump.
    uint64_t addressSpaceLimit = 0; // bytes
    std::chrono::seconds cpuTimeLimit{0};
    // When set and it turns true, the group is killed within a poll slice (50 ms) and the
    // result says cancelled. Must outlive the call.
    const std::atomic<bool>* stop = nullptr;
};

struct SubprocessResult {
    bool started = false;   // false: the program could not be executed (startError says why)
    bool timedOut = false;
    bool cancelled = false; // stopped through the request's `stop`
    int exitCode = -1;      // when it exited normally
    int signal = 0;         // when a signal ended it
    std::string output;     // standard output, cut at the cap
    std::string errors;     // standard error, cut at the cap
    std::string startError;
};

// Never throws for a failure of the program itself; a CallError when no process can be made.
SubprocessResult runSubprocess(const SubprocessRequest& request);

} // namespace corelib
