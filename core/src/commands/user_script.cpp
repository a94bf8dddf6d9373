#include "commands/user_script.h"

#include "wire.h"

#include "duktape.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <malloc.h>

namespace corelib::script_detail {

// Everything one run shares with the engine's hooks (the heap's user data). Duktape leaves a
// C function by a long jump when it throws, so the hooks hold no C++ objects of their own while
// they call into it; texts they hand over live here. The engine runs on a thread of its own that
// holds this state; the caller may give up on it (time-out, stop) while a built-in the engine
// cannot interrupt still runs, and the engine notices at its next check.
struct RunState {
    std::chrono::steady_clock::time_point deadline;
    // Set by the caller when it gave up on the run; stopRequested says why.
    std::atomic<bool> abandoned{false};
    std::atomic<bool> stopRequested{false};
    bool stopped = false;
    bool timedOut = false;
    size_t used = 0;
    size_t limit = 0;
    bool outOfMemory = false;
    // Held while the editor is called: once the run is abandoned the sender (the caller's) is
    // never reached again.
    std::mutex sendMutex;
    const TextCommandSender* send = nullptr;
    std::string source;   // the command as a function expression, CESU-8
    std::string fileName; // what error stacks call the command's text
    std::string scratch;  // an answer to push, or the text of an error to throw
};

bool deadlinePassed(RunState& s) {
    if (s.timedOut || s.stopped)
        return true;
    if (s.abandoned.load(std::memory_order_acquire)) {
        (s.stopRequested.load() ? s.stopped : s.timedOut) = true;
        return true;
    }
    if (std::chrono::steady_clock::now() < s.deadline)
        return false;
    s.timedOut = true;
    return true;
}

} // namespace corelib::script_detail

// Named in the generated engine config: the engine asks it every few thousand instructions.
extern "C" duk_bool_t tulm_duk_deadline_passed(void* udata) {
    auto* state = static_cast<corelib::script_detail::RunState*>(udata);
    return state && corelib::script_detail::deadlinePassed(*state) ? 1 : 0;
}

namespace corelib {

namespace {

using script_detail::RunState;

// The editor object scripts get. `send` is the native round trip; it never reaches the script.
const char kEditorPrelude[] = R"JS(function (send) {
  function call(type, params) {
    var answer = send(JSON.stringify({ type: type, params: params || {} }));
    return answer === undefined ? undefined : JSON.parse(answer);
  }
  function put(object, key, value) {
    if (value !== undefined && value !== null) object[key] = value;
    return object;
  }
  return Object.freeze({
    getAllText: function () { return call('getAllText'); },
    getSelection: function () { return call('getSelection'); },
    replaceRange: function (start, end, text) {
      call('replaceRange', { start: start, end: end, text: String(text) });
    },
    insertText: function (text, offset) {
      call('insertText', put({ text: String(text) }, 'offset', offset));
    },
    setText: function (text, start, end) {
      call('setText', put(put({ text: String(text) }, 'start', start), 'end', end));
    },
    setSelection: function (start, end) { call('setSelection', { start: start, end: end }); },
    scrollToCursor: function () { call('scrollToCursor'); },
    getLocale: function () { return call('getLocale'); },
    getTimeZone: function () { return call('getTimeZone'); },
    applyTemplate: function (templateSource, linePrefix, useNumberedPrefix) {
      call('applyTemplate', put(put({ templateSource: String(templateSource) }, 'linePrefix',
                                    linePrefix), 'useNumberedPrefix', useNumberedPrefix));
    },
    send: function (type, params) { return call(type, params); }
  });
})JS";

// Built-ins that walk an array in C, where the interrupt counter never runs: a call on more
// items than this is refused, so `new Array(20000000).join('z')` fails at once instead of
// running for a minute past the time limit.
const char kBuiltInGuards[] = R"JS((function (most) {
  function cap(name) {
    var original = Array.prototype[name];
    Object.defineProperty(Array.prototype, name, {
      value: function () {
        if (this !== null && this !== undefined && this.length > most)
          throw new RangeError('Array.prototype.' + name + ' takes at most ' + most + ' items');
        return original.apply(this, arguments);
      },
      writable: true, configurable: true, enumerable: false
    });
  }
  ['join', 'toString', 'toLocaleString', 'sort', 'reverse', 'indexOf', 'lastIndexOf'].forEach(cap);
}))JS";

// Allocation with a size header, so the heap's total can be bounded. What is counted is what
// malloc really holds for a block (its usable size and its own bookkeeping), not what was asked:
// a heap of small objects costs about half again its requested size.
constexpr size_t kHeader = 16;
constexpr size_t kMallocBookkeeping = 8;

size_t& sizeOf(unsigned char* base) {
    return *reinterpret_cast<size_t*>(base);
}

size_t heldFor(unsigned char* base) {
    return malloc_usable_size(base) + kMallocBookkeeping;
}

size_t roomLeft(const RunState& s) {
    return s.used >= s.limit ? 0 : s.limit - s.used;
}

void* allocate(void* udata, duk_size_t size) {
    auto* s = static_cast<RunState*>(udata);
    if (size == 0)
        return nullptr;
    if (size > roomLeft(*s) || size + kHeader + kMallocBookkeeping > roomLeft(*s)) {
        s->outOfMemory = true;
        return nullptr;
    }
    auto* base = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!base)
        return nullptr;
    const size_t held = heldFor(base);
    if (held > roomLeft(*s)) {
        std::free(base);
        s->outOfMemory = true;
        return nullptr;
    }
    sizeOf(base) = held;
    s->used += held;
    return base + kHeader;
}

void release(void* udata, void* ptr) {
    if (!ptr)
        return;
    auto* s = static_cast<RunState*>(udata);
    unsigned char* base = static_cast<unsigned char*>(ptr) - kHeader;
    s->used -= sizeOf(base);
    std::free(base);
}

void* reallocate(void* udata, void* ptr, duk_size_t size) {
    if (!ptr)
        return allocate(udata, size);
    if (size == 0) {
        release(udata, ptr);
        return nullptr;
    }
    auto* s = static_cast<RunState*>(udata);
    unsigned char* base = static_cast<unsigned char*>(ptr) - kHeader;
    const size_t old = sizeOf(base);
    if (size > s->limit || (size + kHeader + kMallocBookkeeping > old &&
                            size + kHeader + kMallocBookkeeping - old > roomLeft(*s))) {
        s->outOfMemory = true;
        return nullptr;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(base, size + kHeader));
    if (!moved)
        return nullptr;
    const size_t held = heldFor(moved);
    sizeOf(moved) = held;
    s->used = s->used - old + held;
    return moved + kHeader;
}

// Reached only for an error outside every protected call, which this file does not make.
void fatal(void*, const char* message) {
    std::fprintf(stderr, "[core] JavaScript engine failed: %s\n", message ? message : "");
    std::abort();
}

enum class SendOutcome { Answer, Nothing, Error };

// The C++ half of one editor round trip; its texts are gone before the engine is called again.
SendOutcome sendNow(RunState& s, const char* data, size_t length) noexcept {
    try {
        std::lock_guard lock(s.sendMutex);
        if (script_detail::deadlinePassed(s)) {
            s.scratch = "execution timeout";
            return SendOutcome::Error;
        }
        const std::optional<std::string> answer = (*s.send)(cesu8ToUtf8(std::string(data, length)));
        if (!answer)
            return SendOutcome::Nothing;
        s.scratch = utf8ToCesu8(*answer);
        return SendOutcome::Answer;
    } catch (const std::exception& e) {
        // The application appends where it failed after a blank line; the script needs the
        // message only.
        std::string message = e.what();
        if (const size_t cut = message.find("\n\n"); cut != std::string::npos)
            message.resize(cut);
        s.scratch = utf8ToCesu8(message);
    } catch (...) {
        s.scratch = "the editor failed the command";
    }
    return SendOutcome::Error;
}

duk_ret_t nativeSend(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    auto* s = static_cast<RunState*>(functions.udata);
    duk_size_t length = 0;
    const char* data = duk_require_lstring(ctx, 0, &length);
    switch (sendNow(*s, data, length)) {
    case SendOutcome::Answer:
        duk_push_lstring(ctx, s->scratch.data(), s->scratch.size());
        return 1;
    case SendOutcome::Nothing:
        return 0;
    case SendOutcome::Error:
        break;
    }
    duk_push_error_object(ctx, s->timedOut || s->stopped ? DUK_ERR_RANGE_ERROR : DUK_ERR_ERROR,
                          "%s", s->scratch.c_str());
    return duk_throw(ctx);
}

// [] -> [result]: builds the editor object and runs the command with it.
duk_ret_t runCommandBody(duk_context* ctx, void* udata) {
    auto* s = static_cast<RunState*>(udata);
    duk_push_string(ctx, kBuiltInGuards);
    duk_push_string(ctx, "guards");
    duk_compile(ctx, DUK_COMPILE_EVAL);
    duk_call(ctx, 0);
    duk_push_int(ctx, kMaxItemsPerBuiltIn);
    duk_call(ctx, 1);
    duk_pop(ctx);
    duk_push_string(ctx, kEditorPrelude);
    duk_push_string(ctx, "editor");
    duk_compile(ctx, DUK_COMPILE_FUNCTION);
    duk_push_c_function(ctx, nativeSend, 1);
    duk_call(ctx, 1);
    duk_push_lstring(ctx, s->source.data(), s->source.size());
    duk_push_lstring(ctx, s->fileName.data(), s->fileName.size());
    duk_compile(ctx, DUK_COMPILE_FUNCTION);
    duk_swap_top(ctx, -2);
    duk_call(ctx, 1);
    if (!duk_is_null_or_undefined(ctx, -1))
        duk_to_string(ctx, -1);
    return 1;
}

// [error] -> [name, message, stack, lineNumber] as texts (empty when absent).
duk_ret_t describeError(duk_context* ctx, void*) {
    if (!duk_is_object(ctx, -1)) {
        duk_push_string(ctx, "thrown value");
        duk_dup(ctx, -2);
        duk_to_string(ctx, -1);
        duk_push_string(ctx, "");
        duk_push_string(ctx, "");
        return 4;
    }
    const char* keys[] = {"name", "message", "stack", "lineNumber"};
    for (int i = 0; i < 4; ++i) {
        duk_get_prop_string(ctx, -1 - i, keys[i]);
        if (duk_is_null_or_undefined(ctx, -1)) {
            duk_pop(ctx);
            duk_push_string(ctx, "");
        } else {
            duk_to_string(ctx, -1);
        }
    }
    return 4;
}

std::string textAt(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* data = duk_get_lstring(ctx, index, &length);
    return data ? cesu8ToUtf8(std::string(data, length)) : std::string();
}

// The line in the command's own text where the error arose: the innermost stack frame in it
// (an error raised in an editor call points into the editor object first). The engine's call
// handling (calling something that is not a function) blames the function's first line
// instead of the call's, so such a line is left out unless the script has only one.
std::string scriptLine(const std::string& stack, const std::string& fileName,
                       const std::string& lineNumber, bool oneLine) {
    if (!oneLine && stack.find("(duk_js_call.c:") != std::string::npos)
        return {};
    const std::string marker = "(" + fileName + ":";
    const size_t at = stack.find(marker);
    if (at == std::string::npos)
        return lineNumber;
    const size_t from = at + marker.size();
    size_t to = from;
    while (to < stack.size() && stack[to] >= '0' && stack[to] <= '9')
        ++to;
    return to > from ? stack.substr(from, to - from) : lineNumber;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

std::string utf8ToCesu8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (b[i] >= 0xF0 && b[i] <= 0xF4 && i + 3 < n && isContinuation(b[i + 1]) &&
            isContinuation(b[i + 2]) && isContinuation(b[i + 3])) {
            const uint32_t cp = (uint32_t(b[i] & 0x07) << 18) | (uint32_t(b[i + 1] & 0x3F) << 12) |
                                (uint32_t(b[i + 2] & 0x3F) << 6) | uint32_t(b[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                const uint32_t v = cp - 0x10000;
                appendUtf8(out, 0xD800 + (v >> 10));
                appendUtf8(out, 0xDC00 + (v & 0x3FF));
                i += 4;
                continue;
            }
        }
        out += char(b[i]);
        ++i;
    }
    return out;
}

std::string cesu8ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    auto surrogateAt = [&](size_t i, unsigned char lo, unsigned char hi) -> int {
        if (i + 2 >= n)
            return -1;
        if (b[i] != 0xED || b[i + 1] < lo || b[i + 1] > hi || !isContinuation(b[i + 2]))
            return -1;
        return int(((b[i + 1] & 0x0F) << 6) | (b[i + 2] & 0x3F));
    };
    for (size_t i = 0; i < n;) {
        if (b[i] == 0xED && i + 2 < n && b[i + 1] >= 0xA0 && isContinuation(b[i + 2])) {
            const int high = surrogateAt(i, 0xA0, 0xAF);
            const int low = high >= 0 ? surrogateAt(i + 3, 0xB0, 0xBF) : -1;
            if (high >= 0 && low >= 0) {
                appendUtf8(out, 0x10000 + (uint32_t(high) << 10) + uint32_t(low));
                i += 6;
            } else {
                appendUtf8(out, 0xFFFD);
                i += 3;
            }
            continue;
        }
        out += char(b[i]);
        ++i;
    }
    return out;
}

namespace {

// One run: the engine's state, and what the engine hands back to the caller. The engine's
// thread and the caller share it; whichever finishes last frees it.
struct ScriptRun {
    RunState state;
    std::string prefix; // "user command \"<name>\""
    std::string timeoutText;
    size_t memoryBytes = 0;
    bool oneLine = false;
    std::function<void()> engineFinished;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> result;
    std::optional<std::string> error;
};

std::string timedOutText(const ScriptRun& run) {
    return run.prefix + " was stopped: it ran longer than " + run.timeoutText;
}

std::string stoppedText(const ScriptRun& run) {
    return run.prefix + " was stopped: the core is shutting down";
}

// The run's outcome as the caller reports it: the result, or the error text.
void settle(duk_context* ctx, ScriptRun& run, bool succeeded) {
    RunState& state = run.state;
    // A run that outlasted its time inside a built-in still ends as a time-out: what it
    // returns that late never counts.
    if (succeeded && !script_detail::deadlinePassed(state)) {
        if (!duk_is_null_or_undefined(ctx, -1))
            run.result = textAt(ctx, -1);
        return;
    }
    if (state.stopped) {
        run.error = stoppedText(run);
        return;
    }
    if (state.timedOut) {
        run.error = timedOutText(run);
        return;
    }
    if (state.outOfMemory) {
        run.error = run.prefix + " was stopped: it used more than " +
                    std::to_string(run.memoryBytes >> 20) + " MiB of memory";
        return;
    }
    if (duk_safe_call(ctx, describeError, nullptr, 1, 4) != DUK_EXEC_SUCCESS) {
        run.error = run.prefix + " failed";
        return;
    }
    const std::string errorName = textAt(ctx, -4);
    const std::string message = textAt(ctx, -3);
    const std::string line = scriptLine(textAt(ctx, -2), state.fileName, textAt(ctx, -1), run.oneLine);
    std::string text = run.prefix + " failed: " + (errorName.empty() ? "Error" : errorName);
    if (!message.empty())
        text += ": " + message;
    if (!line.empty() && message.find("(line ") == std::string::npos)
        text += " (line " + line + ")";
    run.error = std::move(text);
}

void runEngine(const std::shared_ptr<ScriptRun>& run) {
    RunState& state = run->state;
    duk_context* ctx = duk_create_heap(allocate, reallocate, release, &state, fatal);
    if (!ctx) {
        run->error = run->prefix + " could not start: no memory for its engine";
    } else {
        const bool succeeded = duk_safe_call(ctx, runCommandBody, &state, 0, 1) == DUK_EXEC_SUCCESS;
        settle(ctx, *run, succeeded);
    }
    {
        std::lock_guard lock(run->mutex);
        run->done = true;
    }
    run->finished.notify_all();
    // After the answer: freeing a large heap takes a while and nobody waits for it.
    if (ctx)
        duk_destroy_heap(ctx);
    if (run->engineFinished)
        run->engineFinished();
}

} // namespace

std::optional<std::string> runUserScript(const std::string& name, const std::string& script,
                                         const TextCommandSender& send,
                                         const UserScriptLimits& limits) {
    auto run = std::make_shared<ScriptRun>();
    RunState& state = run->state;
    state.deadline = std::chrono::steady_clock::now() + limits.timeout;
    state.limit = limits.memoryBytes;
    state.send = &send;
    // The body's first line stays line 1 of the command.
    state.source = "function (editor) {" + utf8ToCesu8(script) + "\n}";
    state.fileName = "command";
    run->prefix = "user command \"" + name + "\"";
    const auto ms = limits.timeout.count();
    run->timeoutText = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    run->memoryBytes = limits.memoryBytes;
    run->oneLine = script.find('\n') == std::string::npos || script.find('\n') == script.size() - 1;
    run->engineFinished = limits.engineFinished;

    // The engine gets a thread of its own so this call can answer at the deadline even while
    // the engine sits in a built-in it cannot interrupt; an abandoned engine ends by itself at
    // its next check and frees its heap then.
    try {
        std::thread([run] { runEngine(run); }).detach();
    } catch (const std::system_error&) {
        throw CallError(run->prefix + " could not start: no thread for its engine");
    }

    const auto abandon = [&](bool stopping) {
        std::lock_guard lock(state.sendMutex);
        state.stopRequested.store(stopping);
        state.abandoned.store(true, std::memory_order_release);
    };
    std::unique_lock lock(run->mutex);
    while (!run->done) {
        if (limits.stop && limits.stop->load()) {
            lock.unlock();
            abandon(true);
            throw CallError(stoppedText(*run));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= state.deadline) {
            lock.unlock();
            abandon(false);
            throw CallError(timedOutText(*run));
        }
        // A stop is noticed within this step, so a shutdown never waits long for a script.
        run->finished.wait_until(lock, std::min(state.deadline, now + kStopCheckInterval));
    }
    if (run->error)
        throw CallError(*run->error);
    return run->result;
}

} // namespace corelib
