#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corelib {

// Sends one JSON text command to the editor that started the run and returns its answer (JSON
// text, or none). Throws CallError when the editor fails the command.
using TextCommandSender = std::function<std::optional<std::string>(const std::string& command)>;

struct UserScriptLimits {
    // Wall-clock time for the whole run, editor round trips included, so a script that loops
    // over editor calls is stopped too.
    std::chrono::milliseconds timeout{5000};
    // Memory the script's heap may hold.
    size_t memoryBytes = size_t(256) << 20;
    // When set, the run stops at the next check (the core is shutting down).
    const std::atomic<bool>* stop = nullptr;
    // Called on the engine's own thread once its heap is gone, which may be after the run
    // answered (a run abandoned inside a long built-in).
    std::function<void()> engineFinished;
};

// Items one call of an array built-in that runs in C (join, sort, indexOf, ...) may walk.
inline constexpr int kMaxItemsPerBuiltIn = 1'000'000;
// How soon a waiting run notices a stop.
inline constexpr std::chrono::milliseconds kStopCheckInterval{25};

// Runs one user command's script body in a fresh JavaScript heap (nothing is shared between
// runs) on a thread of its own, with an `editor` object whose functions send the text commands. The script sees no
// files, network or processes. Returns the script's return value as text, none for
// undefined/null. A script error, a run past the time limit or past the memory limit throws a
// CallError naming the command `name`. The call answers at the deadline (or a stop) even when
// the engine is inside a built-in; the engine then never reaches `send` again and its result is
// dropped.
std::optional<std::string> runUserScript(const std::string& name, const std::string& script,
                                         const TextCommandSender& send,
                                         const UserScriptLimits& limits = {});

// Duktape holds a character outside the basic plane as one unit when it reads standard UTF-8,
// but as a surrogate pair (two units, like the editor's offsets) when it reads CESU-8.
std::string utf8ToCesu8(const std::string& text);
// The way back; a lone surrogate becomes U+FFFD.
std::string cesu8ToUtf8(const std::string& text);

} // namespace corelib
