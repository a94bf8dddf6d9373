// User commands in the core: the two command files, the script engine and its limits, and the
// shipped system commands against a small editor stand-in that answers the text commands.
#include "commands/commands_module.h"
#include "commands/user_command_registry.h"
#include "commands/user_script.h"
#include "markdown/utf16_text.h"
#include "wire.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using corelib::CallError;
using corelib::runUserScript;
using corelib::UserScriptLimits;
using json = nlohmann::json;

// Decodes UTF-8 into the UTF-16 units that editor offsets count. The input must be well-formed:
// continuation bytes are read on the strength of the lead byte alone.
std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        // The unsigned cast matters, since a plain char may be negative for bytes from 0x80 up and
        // would then pass the first comparison.
        const auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        // Continuation bytes carry six bits apiece, so F0 9F 98 80 builds up to 0x1F600.
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points above 0xFFFF need two units. 0x1F600 less 0x10000 is 0xF600, whose upper ten
        // bits give D83D and lower ten give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf8(const std::u16string& s) {
    return corelib::md::utf16ToUtf8(s.data(), s.size());
}

// Answers the text commands the way the application's editor does (offsets in UTF-16 units,
// clamped), and records them.
struct FakeEditor {
    std::u16string text;
    // Offsets into text in UTF-16 units. The handlers that set them keep selStart at or below
    // selEnd, which getSelection needs for its length. Tests that write them directly must do the
    // same.
    int selStart = 0;
    int selEnd = 0;
    std::string locale = "en-US";
    // Requests in order of arrival, so a test can also prove that a script sent nothing.
    std::vector<json> received;

    // Pulls an offset into 0 to the text's length, both ends allowed, since the position after the
    // last unit is a valid caret.
    int clamp(int v) const { return std::clamp(v, 0, int(text.size())); }

    // Returns the answer as JSON text for queries and nothing for edits. Edits change text and the
    // selection right here, so a script's next query already sees them.
    std::optional<std::string> handle(const std::string& command) {
        const json request = json::parse(command);
        // Recorded before the type is looked at, so a command refused below is on the list too.
        received.push_back(request);
        const std::string type = request.at("type");
        const json& p = request.at("params");
        if (type == "getAllText")
            return json(utf8(text)).dump();
        if (type == "getSelection")
            return json{{"start", selStart}, {"end", selEnd},
                        {"text", utf8(text.substr(selStart, selEnd - selStart))}}
                .dump();
        if (type == "replaceRange") {
            // The two ends may come in either order: the smaller one is the start and the distance
            // between them is the length.
            const int a = clamp(p.at("start")), b = clamp(p.at("end"));
            const std::u16string inserted = utf16(p.at("text"));
            text.replace(std::min(a, b), std::abs(b - a), inserted);
            // Leaves a bare caret behind the new text; a script that wants its result selected has
            // to send setSelection afterwards.
            selStart = selEnd = std::min(a, b) + int(inserted.size());
            return std::nullopt;
        }
        if (type == "insertText") {
            // Without an offset the text goes in at the start of the selection, and the selected
            // text stays.
            const int at = clamp(p.value("offset", selStart));
            const std::u16string inserted = utf16(p.at("text"));
            text.insert(at, inserted);
            selStart = selEnd = at + int(inserted.size());
            return std::nullopt;
        }
        if (type == "setSelection") {
            const int a = clamp(p.at("start")), b = clamp(p.at("end"));
            // Swapped ends are put in order, so setSelection(2, 1) selects the same unit as
            // setSelection(1, 2).
            selStart = std::min(a, b);
            selEnd = std::max(a, b);
            return std::nullopt;
        }
        if (type == "scrollToCursor")
            return std::nullopt;
        if (type == "getLocale")
            return json(locale).dump();
        if (type == "getTimeZone")
            return json("Europe/Berlin").dump();
        // Types without a branch above end here, setText and applyTemplate among them. The script
        // sees this as an error thrown by its editor call.
        throw CallError("Unknown command type: " + type);
    }

    // The returned function keeps a pointer to this editor, so the editor must outlive the runs
    // that use it.
    corelib::TextCommandSender sender() {
        return [this](const std::string& command) { return handle(command); };
    }
};

// For scripts that should get by without an editor: a call they make anyway comes back to them as
// an error.
const corelib::TextCommandSender kNoEditor = [](const std::string&) -> std::optional<std::string> {
    throw CallError("no editor here");
};

// Runs a script that is expected to fail and returns the message. If it succeeds, the test is
// marked as failed and the empty string returned makes the caller's comparison fail as well.
std::string failureOf(const std::string& script, const corelib::TextCommandSender& send,
                      UserScriptLimits limits = {}) {
    try {
        runUserScript("Test command", script, send, limits);
    } catch (const CallError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the script did not fail: " << script;
    return {};
}

// ---------------------------------------------------------------- the engine

TEST(UserScript, ResultIsTheReturnValueAsText) {
    // An empty result means that the script returned nothing or null. Other values are turned into
    // text, so 6 * 7 arrives as "42". The last case sends characters of three and four bytes
    // through the engine and back.
    struct Case { const char* script; std::optional<std::string> result; };
    const Case cases[] = {
        {"return 'find_replace';", "find_replace"},
        {"return 6 * 7;", "42"},
        {"return [1, 2].join('-');", "1-2"},
        {"return 'a\\nb'.replace(/^/gm, '> ');", "> a\n> b"},
        {"var x = 1;", std::nullopt},
        {"return null;", std::nullopt},
        {"return '\xE4\xB8\xAD\xF0\x9F\x98\x80';", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runUserScript("t", c.script, kNoEditor), c.result) << c.script;
}

TEST(UserScript, EditorFunctionsSendTheTextCommands) {
    // Pairs a call with the exact JSON it must send. Optional arguments that the script leaves out
    // must be absent from params, not null: insertText('a') carries no offset, while
    // insertText('a', 4) does.
    struct Case { const char* call; json sent; };
    const Case cases[] = {
        {"editor.getAllText()", {{"type", "getAllText"}, {"params", json::object()}}},
        {"editor.getSelection()", {{"type", "getSelection"}, {"params", json::object()}}},
        {"editor.replaceRange(1, 3, 'x')",
         {{"type", "replaceRange"}, {"params", {{"start", 1}, {"end", 3}, {"text", "x"}}}}},
        {"editor.insertText('a')", {{"type", "insertText"}, {"params", {{"text", "a"}}}}},
        {"editor.insertText('a', 4)",
         {{"type", "insertText"}, {"params", {{"text", "a"}, {"offset", 4}}}}},
        {"editor.setText('t')", {{"type", "setText"}, {"params", {{"text", "t"}}}}},
        {"editor.setText('t', 0, 1)",
         {{"type", "setText"}, {"params", {{"text", "t"}, {"start", 0}, {"end", 1}}}}},
        {"editor.setSelection(2, 1)",
         {{"type", "setSelection"}, {"params", {{"start", 2}, {"end", 1}}}}},
        {"editor.scrollToCursor()", {{"type", "scrollToCursor"}, {"params", json::object()}}},
        {"editor.getLocale()", {{"type", "getLocale"}, {"params", json::object()}}},
        {"editor.getTimeZone()", {{"type", "getTimeZone"}, {"params", json::object()}}},
        {"editor.applyTemplate('**{{}}**')",
         {{"type", "applyTemplate"}, {"params", {{"templateSource", "**{{}}**"}}}}},
        {"editor.applyTemplate('- {{}}', '- ', true)",
         {{"type", "applyTemplate"},
          {"params", {{"templateSource", "- {{}}"}, {"linePrefix", "- "}, {"useNumberedPrefix", true}}}}},
        {"editor.send('getAllText', {})", {{"type", "getAllText"}, {"params", json::object()}}},
    };
    for (const Case& c : cases) {
        // Starts empty for each call, so the size check below proves that one function call sends
        // exactly one command.
        std::vector<json> sent;
        runUserScript("t", std::string(c.call) + ";", [&](const std::string& command) {
            sent.push_back(json::parse(command));
            // JSON null is a valid answer to decode, so the call returns and the run can end
            // normally.
            return std::optional<std::string>("null");
        });
        ASSERT_EQ(sent.size(), 1u) << c.call;
        EXPECT_EQ(sent[0], c.sent) << c.call;
    }
}

TEST(UserScript, AnswersArriveDecodedWithOffsetsInUtf16Units) {
    FakeEditor editor;
    // The literal is split before the b because b is a hex digit and would otherwise be taken into
    // the \x80 escape. In units the text is a at 0, the emoji at 1 and 2, and b at 3, which makes
    // a length of 4.
    editor.text = utf16("a\xF0\x9F\x98\x80" "b"); // a, an emoji (two units), b
    editor.selStart = 3;
    editor.selEnd = 4;
    EXPECT_EQ(runUserScript("t", "var s = editor.getSelection();"
                                 "return editor.getAllText().length + ':' + s.text + ':' + s.start;",
                            editor.sender()),
              std::optional<std::string>("4:b:3"));
    runUserScript("t", "editor.insertText('\xF0\x9F\x8E\x89', 1);", editor.sender());
    EXPECT_EQ(utf8(editor.text), "a\xF0\x9F\x8E\x89\xF0\x9F\x98\x80" "b");
    // The inserted emoji takes two units from offset 1, which puts the caret at 3.
    EXPECT_EQ(editor.selStart, 3);
}

TEST(UserScript, ScriptErrorsNameTheCommandTheErrorAndTheLine) {
    // expected is only the beginning of the message, because the engine's own wording may follow
    // it; hasLine says whether a line number has to appear.
    struct Case { const char* script; const char* expected; bool hasLine; };
    const Case cases[] = {
        {"var a = 1;\nnull.x;", "user command \"Test command\" failed: TypeError: ", true},
        {"\n\nthrow new Error('mine');", "user command \"Test command\" failed: Error: mine (line 3)", true},
        {"var = ;", "user command \"Test command\" failed: SyntaxError: ", true},
        // A thrown value that is no error object carries no line.
        {"throw 'plain';", "user command \"Test command\" failed: thrown value: plain", false},
        // The engine blames a call of something that is no function on the script's first
        // line: left out rather than wrong.
        {"var x = 1;\n\nx.nothing();\n",
         "user command \"Test command\" failed: TypeError: undefined not callable (property 'nothing' of 1)", false},
        {"({}).nothing();\n", "user command \"Test command\" failed: TypeError: undefined not callable", true},
    };
    for (const Case& c : cases) {
        const std::string failure = failureOf(c.script, kNoEditor);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << c.script << " -> " << failure;
        EXPECT_EQ(failure.find("line ") != std::string::npos, c.hasLine) << failure;
    }
    // The number counts lines of the user's own script: null.x stands on the second line, and
    // whatever the engine wraps around the script must not shift it.
    EXPECT_NE(failureOf("var a = 1;\nnull.x;", kNoEditor).find("(line 2)"), std::string::npos);
}

TEST(UserScript, AnEditorFailureIsAnErrorTheScriptCanCatchOrReport) {
    // Imitates an application error that brings a stack trace after a blank line. Only the first
    // line may reach the script or the final message.
    const auto failing = [](const std::string&) -> std::optional<std::string> {
        throw CallError("Unknown command type: nope\n\n#0 where the application failed");
    };
    EXPECT_EQ(runUserScript("t", "try { editor.send('nope'); } catch (e) { return e.message; }",
                            failing),
              std::optional<std::string>("Unknown command type: nope"));
    EXPECT_EQ(failureOf("\neditor.send('nope');", failing),
              "user command \"Test command\" failed: Error: Unknown command type: nope (line 2)");
}

TEST(UserScript, ALongRunningScriptIsStopped) {
    // Short enough to keep the test fast; the same 100 ms must appear in the message below.
    const UserScriptLimits quick{std::chrono::milliseconds(100)};
    // Atomic because the editor function may be called on a thread other than the test's own.
    std::atomic<int> calls{0};
    const auto counting = [&](const std::string&) -> std::optional<std::string> {
        ++calls;
        // An empty string in JSON, a valid answer, so the loop that calls the editor keeps going
        // until the time limit ends it.
        return "\"\"";
    };
    const char* loops[] = {
        "while (true) {}",
        // Catching the timeout does not keep it running.
        "for (;;) { try { while (true) {} } catch (e) {} }",
        "while (true) { try { editor.getAllText(); } catch (e) {} }",
        "function f() { return f() + 1; } for (;;) { try { f(); } catch (e) {} }",
    };
    for (const char* loop : loops) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(loop, counting, quick),
                  "user command \"Test command\" was stopped: it ran longer than 100 ms")
            << loop;
        // The message alone wouldn't show that the stop was prompt. Three seconds leaves a slow
        // machine plenty of room over the 100 ms limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << loop;
    }
    // Proves that the third loop really reached the editor and wasn't stopped for some other
    // reason before its first call.
    EXPECT_GT(calls.load(), 0);
    // Pins the default limit that a run gets when the caller sets none.
    EXPECT_EQ(UserScriptLimits{}.timeout, std::chrono::seconds(5));
}

TEST(UserScript, AScriptThatTakesTooMuchMemoryIsStopped) {
    UserScriptLimits small;
    // 8 shifted left by 20 is 8388608 bytes, which the message reports as 8 MiB.
    small.memoryBytes = size_t(8) << 20;
    // Time enough that only the memory can end it, on a slow or sanitized build too.
    small.timeout = std::chrono::seconds(120);
    // s doubles with each round and the array holds on to every result, so nothing can be
    // collected and a little over twenty rounds fill the 8 MiB.
    EXPECT_EQ(failureOf("var s = 'x'; var all = []; for (;;) { s += s; all.push(s + '!'); }",
                        kNoEditor, small),
              "user command \"Test command\" was stopped: it used more than 8 MiB of memory");
    // The next run starts afresh.
    EXPECT_EQ(runUserScript("t", "return 'fine';", kNoEditor, small),
              std::optional<std::string>("fine"));
}

TEST(UserScript, RunsShareNothingAndReachNothingOutside) {
    // Leaves an undeclared global and a changed built-in prototype behind. If two runs shared an
    // engine or its global object, the next script would see one or both of them.
    runUserScript("t", "leaked = 1; Object.prototype.polluted = 2;", kNoEditor);
    EXPECT_EQ(runUserScript("t", "return typeof leaked + ',' + typeof ({}).polluted;", kNoEditor),
              std::optional<std::string>("undefined,undefined"));
    // Eight names that would lead out of the engine or load modules must be undefined. The bare
    // send is among them: scripts reach the editor through the editor object.
    EXPECT_EQ(runUserScript("t",
                            "return [typeof require, typeof print, typeof alert, typeof process,"
                            " typeof XMLHttpRequest, typeof fetch, typeof send,"
                            " typeof Duktape.modSearch].join();",
                            kNoEditor),
              std::optional<std::string>(
                  "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined"));
}

TEST(UserScript, AFailingRunDoesNotDisturbOthersRunningAtTheSameTime) {
    // Written by four threads and read after they have been joined. It only ever goes from true to
    // false, so the order of the writes doesn't matter.
    std::atomic<bool> allGood{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Thread 0 does nothing but fail, twenty times over, while the other three
                // compute.
                if (t == 0) {
                    try {
                        runUserScript("bad", "null.x;", kNoEditor);
                        // Reached only if the bad script returned instead of throwing.
                        allGood = false;
                    } catch (const CallError&) {
                    }
                    continue;
                }
                // The numbers 0 to 999 add up to 499500, and the thread number is added on top.
                // Thread 2 must get 499502, so a result that strayed over from another thread
                // would show.
                const auto r = runUserScript(
                    "good", "var s = 0; for (var k = 0; k < 1000; k++) s += k; return s + " +
                                std::to_string(t) + ";",
                    kNoEditor);
                if (r != std::to_string(499500 + t))
                    allGood = false;
            }
        });
    }
    // allGood is final only once the threads have ended.
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(allGood);
}

// Scripts that sit in built-ins the engine cannot interrupt, or grow memory, each with its
// outcome: refused at once, or stopped at the limit.
TEST(UserScript, HostileScriptsEndAtTheirLimits) {
    // failure holds the part of the message after the command's name, which is the same in all
    // cases and is put in front when comparing.
    struct Case {
        const char* name;
        const char* script;
        std::chrono::milliseconds timeout;
        size_t memoryBytes;
        const char* failure;
    };
    // Converts mebibytes to bytes: mib(16) is 16777216.
    const auto mib = [](size_t n) { return n << 20; };
    // The first four cases are refused for the array's length alone, as an error with a line
    // number. The long regular expression tries 39 letters a followed by "!", where the nested
    // repeats can split the letters in exponentially many ways before the match fails. The short
    // one repeats smaller matches and catches errors, so only the time limit can end it.
    const Case cases[] = {
        {"join of 20 million items", "return new Array(20000000).join('z').length;",
         std::chrono::seconds(5), mib(256),
         "failed: RangeError: Array.prototype.join takes at most 1000000 items (line 1)"},
        {"sort of 4 million items", "var a = new Array(4000000); a.sort(); return 'OK';",
         std::chrono::seconds(5), mib(256),
         "failed: RangeError: Array.prototype.sort takes at most 1000000 items (line 1)"},
        {"indexOf over 50 million items", "return new Array(50000000).indexOf(1);",
         std::chrono::seconds(5), mib(256),
         "failed: RangeError: Array.prototype.indexOf takes at most 1000000 items (line 1)"},
        {"the array as text", "return String(new Array(20000000));", std::chrono::seconds(5),
         mib(256), "failed: RangeError: Array.prototype.toString takes at most 1000000 items (line 1)"},
        {"catastrophic backtracking", "return /(a+)+$/.test(new Array(40).join('a') + '!');",
         std::chrono::milliseconds(200), mib(256),
         "was stopped: it ran longer than 200 ms"},
        {"backtracking on many short inputs",
         "for (;;) { try { /(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaa!'); } catch (e) {} }",
         std::chrono::milliseconds(200), mib(256), "was stopped: it ran longer than 200 ms"},
        // Time enough that only the memory can end them, on a slow or sanitized build too.
        {"small objects until the cap", "var all = []; for (;;) all.push({ n: all.length });",
         std::chrono::seconds(120), mib(16), "was stopped: it used more than 16 MiB of memory"},
        {"a deep chain", "var o = {}; for (;;) o = { next: o };", std::chrono::seconds(120),
         mib(16), "was stopped: it used more than 16 MiB of memory"},
    };
    for (const Case& c : cases) {
        // Fresh limits for each case, so no setting carries over to the next one.
        UserScriptLimits limits;
        limits.timeout = c.timeout;
        limits.memoryBytes = c.memoryBytes;
        EXPECT_EQ(failureOf(c.script, kNoEditor, limits),
                  std::string("user command \"Test command\" ") + c.failure)
            << c.name;
    }
    // Below the cap the built-ins work as ever.
    UserScriptLimits patient;
    patient.timeout = std::chrono::seconds(120);
    // Exactly one million items is still allowed. Empty items add no text, so only the 999999
    // separators between them are counted.
    EXPECT_EQ(runUserScript("t", "return new Array(1000000).join('z').length;", kNoEditor, patient),
              std::optional<std::string>("999999"));
}

// Signals once, and lets another thread wait for that (with a bound, so a fault fails the test
// instead of hanging it).
struct Signal {
    // Guards set. The condition variable has to be used with this same mutex, or a raise could
    // slip in between the check and the wait.
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
    // Sets the flag under the lock and notifies after releasing it, so a woken thread can take the
    // mutex at once. The flag is never reset, which makes a second raise harmless.
    void raise() {
        {
            std::lock_guard lock(mutex);
            set = true;
        }
        changed.notify_all();
    }
    // Returns true as soon as set is true, even when raise came before the wait, and false after
    // 60 seconds without it.
    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return set; });
    }
};

// The run answers when its time is up or the core stops, while its engine is still busy; the
// engine never reaches the editor after that, and what it returns late is dropped.
TEST(UserScript, AnAbandonedRunNeverTouchesTheNoteAgain) {
    // The editor call returns only after the deadline (or after the stop was asked for); the
    // script then sorts, edits and returns.
    const char* script =
        "editor.getLocale();"
        "var a = []; for (var i = 0; i < 200000; i++) a.push('k' + (i * 7919 % 200000));"
        "a.sort(); editor.insertText('late'); return 'late result';";
    // One pass lets the time run out and the other asks for a stop. The script's 200000 items stay
    // below the one million at which sort would be refused, so the engine really gets busy after
    // the editor call.
    for (const bool stopping : {false, true}) {
        std::atomic<bool> stop{false};
        Signal engineGone;
        UserScriptLimits limits;
        limits.timeout = std::chrono::milliseconds(300);
        // Only the address is handed over: the run watches this flag while the editor function
        // changes it.
        limits.stop = &stop;
        // Tells when the engine itself has ended, which may be well after the run has already
        // answered with its failure.
        limits.engineFinished = [&] { engineGone.raise(); };
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::string> received;
        // The editor function and the test may run on different threads, so received is touched
        // only under this lock.
        std::mutex receivedMutex;
        const corelib::TextCommandSender editor = [&](const std::string& command) -> std::optional<std::string> {
            {
                std::lock_guard lock(receivedMutex);
                received.push_back(json::parse(command).at("type"));
            }
            // Asking for the stop from inside the editor call guarantees that the script has
            // started; a stop asked for earlier would test a refused run instead.
            if (stopping)
                stop = true;
            else
                std::this_thread::sleep_until(started + limits.timeout + std::chrono::milliseconds(20));
            // The answer is valid, so what keeps the script from going on to insertText is the
            // ended run and not a failed call.
            return json("en-US").dump();
        };
        EXPECT_EQ(failureOf(script, editor, limits),
                  stopping ? "user command \"Test command\" was stopped: the core is shutting down"
                           : "user command \"Test command\" was stopped: it ran longer than 300 ms");
        // The engine must be gone before received is judged, or a late insertText could still
        // arrive after the check. The wait also keeps the locals alive that the editor function
        // refers to.
        ASSERT_TRUE(engineGone.wait());
        std::lock_guard lock(receivedMutex);
        // The one entry is the getLocale call made before the end; insertText must be missing in
        // both passes.
        EXPECT_EQ(received, std::vector<std::string>{"getLocale"}) << (stopping ? "stop" : "time-out");
    }
}

TEST(UserScript, TextsOutsideTheBasicPlaneSurviveTheEngine) {
    // cesu is the same text with characters above 0xFFFF written as two surrogates of three bytes
    // each. U+1F600 is D83D DE00, which becomes ED A0 BD ED B8 80. Text without such characters is
    // the same in both forms.
    struct Case { std::string in; std::string cesu; };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
        {"a\xE4\xB8\xAD\xF0\x90\x80\x80z", "a\xE4\xB8\xAD\xED\xA0\x80\xED\xB0\x80z"},
    };
    // Both directions are checked against fixed bytes, since a round trip alone would also pass if
    // the two conversions shared a mistake.
    for (const Case& c : cases) {
        EXPECT_EQ(corelib::utf8ToCesu8(c.in), c.cesu);
        EXPECT_EQ(corelib::cesu8ToUtf8(c.cesu), c.in);
    }
    // A lone surrogate cannot be written as UTF-8.
    EXPECT_EQ(corelib::cesu8ToUtf8("a\xED\xA0\xBDz"), "a\xEF\xBF\xBDz");
    // The same replacement must happen on the way out of a script: its half pair comes back as EF
    // BF BD, the bytes of U+FFFD.
    EXPECT_EQ(runUserScript("t", "return '\\ud83d';", kNoEditor),
              std::optional<std::string>("\xEF\xBF\xBD"));
}

// ---------------------------------------------------------------- the command files

class UserCommandFiles : public testing::Test {
protected:
    // Builds a folder for this test alone. The process id and the test's name keep tests that run
    // in parallel apart, and the first remove clears what an aborted process with the same id may
    // have left.
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("tulm-user-commands-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "cache");
        std::filesystem::create_directories(m_dir / "user");
        // Collects the log lines in m_log, where tests count them to learn which entries were
        // skipped and how often a file was read.
        m_service.setLog([this](const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // file is relative to the test's folder, and existing content is replaced. The stream is a
    // temporary that closes at the end of the statement, so the file is complete before the next
    // read.
    void write(const char* file, const std::string& yaml) { std::ofstream(m_dir / file) << yaml; }
    // Lists without a language, which gives the plain name and description. The call also tells
    // the service the folder in which a later run looks up its id.
    std::vector<corelib::CommandOne> list() {
        return m_service.getCommands(m_dir.string(), corelib::CommandType::user, std::nullopt);
    }
    std::string logText() const {
        std::string all;
        for (const auto& line : m_log)
            all += line + "\n";
        return all;
    }

    std::filesystem::path m_dir;
    std::vector<std::string> m_log;
    // Declared after m_log and so destroyed before it, which keeps the log function's target alive
    // as long as the service.
    corelib::CommandsModule m_service;
};

TEST_F(UserCommandFiles, ShippedCommandsComeFirstThenTheUsersOwn) {
    write("cache/system_commands.yaml",
          "commands:\n  - {id: b, name: B, script: return 'b';}\n  - {id: a, name: A, script: return 'a';}\n");
    write("user/user_commands.yaml",
          "commands:\n  - {id: mine, name: Mine, description: My own, script: return 'mine';}\n");
    const auto commands = list();
    ASSERT_EQ(commands.size(), 3u);
    // b before a is the order in the file: the entries aren't sorted.
    EXPECT_EQ(commands[0].id, "b");
    EXPECT_EQ(commands[1].id, "a");
    // The last field is the key to run the command by, and it equals the id.
    EXPECT_EQ(commands[2], (corelib::CommandOne{"mine", "Mine", "My own", "mine"}));
    EXPECT_EQ(m_service.run("mine", kNoEditor), std::optional<std::string>("mine"));
    EXPECT_TRUE(m_log.empty()) << logText();
}

TEST_F(UserCommandFiles, MalformedEntriesAreSkippedWithALogLineNamingThem) {
    write("cache/system_commands.yaml", "commands:\n  - {id: ok, name: OK, script: return 1;}\n");
    write("user/user_commands.yaml",
          "commands:\n"
          "  - just text\n"                                        // 1
          "  - {name: No id, script: return 1;}\n"                 // 2
          "  - {id: 'has space', name: Bad id, script: return 1;}\n" // 3
          "  - {id: noname, script: return 1;}\n"                  // 4
          "  - {id: noscript, name: No script}\n"                  // 5
          "  - {id: ok, name: Taken id, script: return 2;}\n"      // 6
          "  - {id: listdesc, name: D, description: [a], script: return 1;}\n" // 7
          "  - {id: good, name: Good, script: return 3;}\n");      // 8
    // Entries 1 to 7 of the user file each break one rule and entry 8 is valid, so one bad entry
    // must not take down those after it.
    const auto commands = list();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].id, "ok");
    EXPECT_EQ(commands[1].id, "good");
    // Seven bad entries give seven lines, one apiece and in file order, which lets the loop below
    // match them by index.
    ASSERT_EQ(m_log.size(), 7u) << logText();
    const std::string file = (m_dir / "user" / "user_commands.yaml").string();
    // Entries are counted from 1. The id is quoted once it is known, so entries 1 and 2 have only
    // their number. Entry 6 clashes with an id from the shipped file, which shows that ids must be
    // unique across both files.
    const char* expected[] = {
        " entry 1 skipped: not a map",
        " entry 2 skipped: no id",
        " entry 3 (id \"has space\") skipped: the id may hold only",
        " entry 4 (id \"noname\") skipped: no name",
        " entry 5 (id \"noscript\") skipped: no script",
        " entry 6 (id \"ok\") skipped: another command has this id",
        " entry 7 (id \"listdesc\") skipped: the description is not a text",
    };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NE(m_log[i].find(file + expected[i]), std::string::npos) << m_log[i];
    // The shipped command keeps its script.
    EXPECT_EQ(m_service.run("ok", kNoEditor), std::optional<std::string>("1"));
}

TEST_F(UserCommandFiles, AChineseInterfaceGetsTheChineseTextsWhereThereAreAny) {
    write("cache/system_commands.yaml",
          "commands:\n"
          "  - {id: a, name: Sort, description: Sorts, name_zh: \"\u6392\u5e8f\", "
          "description_zh: \"\u6392\u5e8f\u884c\", script: return 1;}\n"
          "  - {id: b, name: Only English, description: Text, script: return 1;}\n");
    // The Chinese texts are used for "zh" itself or "zh" followed by a region. "zhx" guards
    // against a plain prefix comparison, which would take it for Chinese as well.
    struct Case { std::optional<std::string> language; const char* firstName; const char* firstDescription; };
    const Case cases[] = {
        {std::nullopt, "Sort", "Sorts"},
        {"en-US", "Sort", "Sorts"},
        {"zh", "\xE6\x8E\x92\xE5\xBA\x8F", "\xE6\x8E\x92\xE5\xBA\x8F\xE8\xA1\x8C"},
        {"zh-CN", "\xE6\x8E\x92\xE5\xBA\x8F", "\xE6\x8E\x92\xE5\xBA\x8F\xE8\xA1\x8C"},
        {"zhx", "Sort", "Sorts"},
    };
    for (const Case& c : cases) {
        const auto commands = m_service.getCommands(m_dir.string(), corelib::CommandType::user, c.language);
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].name, c.firstName) << c.language.value_or("none");
        EXPECT_EQ(commands[0].description, std::optional<std::string>(c.firstDescription));
        // The run key stays the same whatever the language of the listing.
        EXPECT_EQ(commands[0].command, "a");
        // Without a Chinese name the entry falls back to its plain one, even when the language is
        // Chinese.
        EXPECT_EQ(commands[1].name, "Only English");
    }
    // The _zh keys are an accepted part of an entry and give no log line.
    EXPECT_TRUE(m_log.empty()) << logText();
}

TEST_F(UserCommandFiles, ABrokenUserFileLeavesTheShippedCommands) {
    write("cache/system_commands.yaml", "commands:\n  - {id: ok, name: OK, script: return 1;}\n");
    write("user/user_commands.yaml", "commands: [unclosed\n");
    // The unclosed bracket makes the whole file unreadable, so it is skipped as a unit with a
    // single log line, while the other file is still listed.
    ASSERT_EQ(list().size(), 1u);
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("user_commands.yaml skipped: not readable YAML"), std::string::npos)
        << m_log[0];
}

TEST_F(UserCommandFiles, AFileOverOneMebibyteIsSkippedWithItsSize) {
    write("cache/system_commands.yaml", "commands:\n  - {id: ok, name: OK, script: return 1;}\n");
    // The comment line alone is 2 + 1048576 bytes and so over the limit. The command after it is
    // well-formed, so only the size can be the reason that it's missing.
    const std::string text = "# " + std::string(size_t(1) << 20, 'x') +
                             "\ncommands:\n  - {id: big, name: Big, script: return 2;}\n";
    write("user/user_commands.yaml", text);
    const auto commands = list();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, "ok");
    ASSERT_EQ(m_log.size(), 1u);
    // The line gives the exact number of bytes, so users can see how far over the limit they are.
    EXPECT_NE(m_log[0].find("user_commands.yaml skipped: the file is " +
                            std::to_string(text.size()) +
                            " bytes; command files may hold at most 1 MiB"),
              std::string::npos)
        << m_log[0];
}

TEST_F(UserCommandFiles, TheFilesAreReadAgainOnlyAfterTheyChanged) {
    // Sets a file's time one hour back, so that the service may answer from its last read as long
    // as the time stays the same.
    const auto settle = [this](const char* file) {
        // A file changed within the last second is always read again: file times are coarse.
        std::filesystem::last_write_time(m_dir / file, std::filesystem::file_time_type::clock::now() -
                                                           std::chrono::hours(1));
    };
    // The entry "oops" serves as a counter: each real read of the file logs it as skipped once, so
    // the size of m_log is the number of reads.
    write("user/user_commands.yaml", "commands:\n  - {id: one, name: One, script: return 1;}\n  - oops\n");
    settle("user/user_commands.yaml");
    ASSERT_EQ(list().size(), 1u);
    ASSERT_EQ(m_log.size(), 1u) << logText();
    // Unchanged: answered from the last read (the skipped entry is not reported again).
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(m_log.size(), 1u) << logText();
    // This text has the same length as the first one, so the size can't give the change away and
    // the file's time has to.
    write("user/user_commands.yaml", "commands:\n  - {id: two, name: Two, script: return 2;}\n  - oops\n");
    settle("user/user_commands.yaml");
    const auto commands = list();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, "two");
    // One more line than before: the changed file was read exactly once more.
    EXPECT_EQ(m_log.size(), 2u) << logText();
    // A file written just now is read even when its stamp looks the same.
    write("user/user_commands.yaml", "commands:\n  - {id: six, name: Six, script: return 6;}\n  - oops\n");
    // Not settled this time, so the file's time is fresh and it has to be read.
    EXPECT_EQ(list().at(0).id, "six");
}

TEST_F(UserCommandFiles, ACommandAddedAfterTheListingRunsByItsKey) {
    // The result is ignored; the call is there to make the folder known while it holds no command
    // files yet.
    list();
    write("user/user_commands.yaml", "commands:\n  - {id: late, name: Late, script: return 'late';}\n");
    // A run must look at the files again instead of relying on what the listing found, or this id
    // would be unknown.
    EXPECT_EQ(m_service.run("late", kNoEditor), std::optional<std::string>("late"));
}

TEST_F(UserCommandFiles, StoppingTheScriptsEndsARunningLoopAndRefusesLaterRuns) {
    write("user/user_commands.yaml",
          "commands:\n"
          "  - {id: loop, name: Loop, script: \"editor.getLocale(); while (true) {}\"}\n"
          "  - {id: quick, name: Quick, script: return 1;}\n");
    // Makes the folder known before the second thread uses the service.
    list();
    // The loop says when it runs: a stop asked before the run began would refuse the run instead.
    Signal looping;
    // The loop script calls getLocale first, so this signal fires only when the script is actually
    // running.
    const corelib::TextCommandSender editor = [&](const std::string&) -> std::optional<std::string> {
        looping.raise();
        return json("en-US").dump();
    };
    std::string failure;
    // The run blocks until the script ends, so it needs its own thread while this one asks for the
    // stop.
    std::thread running([&] {
        try {
            m_service.run("loop", editor);
        } catch (const CallError& e) {
            failure = e.what();
        }
    });
    EXPECT_TRUE(looping.wait());
    const auto stoppedAt = std::chrono::steady_clock::now();
    m_service.stopUserScripts();
    // failure is written by the other thread and may be read only after this join.
    running.join();
    // Two seconds is below the default limit of five, so a loop that merely ran out of time would
    // not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(2));
    EXPECT_EQ(failure, "user command \"Loop\" was stopped: the core is shutting down");
    // The stop is lasting: a later run is refused before it starts, and the message says "was not
    // run" instead of "was stopped". Both messages use the command's name, not its id.
    try {
        m_service.run("quick", kNoEditor);
        ADD_FAILURE() << "ran after the stop";
    } catch (const CallError& e) {
        EXPECT_STREQ(e.what(), "user command \"Quick\" was not run: the core is shutting down");
    }
}

TEST_F(UserCommandFiles, RunningWithoutAListingReadsTheOpenDocumentsFolder) {
    write("user/user_commands.yaml", "commands:\n  - {id: first, name: First, script: return 1;}\n");
    // Neither a listing nor setCommandsFolder has named a folder yet, so there is nowhere to look
    // up the id.
    EXPECT_THROW(m_service.run("first", kNoEditor), CallError);
    // Takes the place of a listing: from here on the files in this folder are found by a run.
    m_service.setCommandsFolder(m_dir.string());
    EXPECT_EQ(m_service.run("first", kNoEditor), std::optional<std::string>("1"));
}

TEST_F(UserCommandFiles, TheCoreReleasesTheCallbackAfterEveryRun) {
    write("user/user_commands.yaml",
          "commands:\n  - {id: good, name: Good, script: return editor.getAllText();}\n"
          "  - {id: bad, name: Bad, script: null.x;}\n");
    // Without a way to the editor a command fails and still releases its callback.
    std::vector<int64_t> released;
    // Notes the handles in the order of their release, so a missing, doubled or misplaced release
    // shows up in the final comparison.
    const auto release = [&](corelib::CallbackRef callback) { released.push_back(callback.handle); };
    // The first argument, the function that carries commands to the editor, is left empty.
    corelib::CommandsModule unreachable({}, release);
    unreachable.setLog([](const std::string&) {});
    EXPECT_THROW(unreachable.runCommand("good", corelib::CallbackRef{7}), CallError);
    corelib::CommandsModule commands(
        [](corelib::CallbackRef callback, const std::string&) -> std::optional<std::string> {
            // Puts the handle into its answer, so the script's result proves that the callback
            // given to runCommand is the one that is asked.
            return json("handle " + std::to_string(callback.handle)).dump();
        },
        release);
    commands.setLog([](const std::string&) {});
    commands.getCommands(m_dir.string(), corelib::CommandType::user, std::nullopt);
    EXPECT_EQ(commands.runCommand("good", corelib::CallbackRef{8}), std::optional<std::string>("handle 8"));
    EXPECT_THROW(commands.runCommand("bad", corelib::CallbackRef{9}), CallError);
    // This id is in neither file, so no script runs at all, and the callback must be released even
    // so.
    EXPECT_THROW(commands.runCommand("missing", corelib::CallbackRef{10}), CallError);
    // One release for each of the four runs: no way to the editor, success, script error and
    // unknown id.
    EXPECT_EQ(released, (std::vector<int64_t>{7, 8, 9, 10}));
}

// ---------------------------------------------------------------- listing and running

class CommandListing : public testing::Test {
protected:
    // Creates only the cache folder, so these tests also cover a missing user file, which counts
    // as no commands and not as an error.
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("tulm-md-commands-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "cache");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void writeCommands(const std::string& yaml) {
        std::ofstream(m_dir / "cache" / "system_commands.yaml") << yaml;
    }
    // Reads through the same call the application's listing would use, with English as the
    // language.
    std::vector<corelib::CommandOne> load() {
        return m_service.getCommands(m_dir.string(), corelib::CommandType::user, "en");
    }

    std::filesystem::path m_dir;
    corelib::CommandsModule m_service;
};

TEST_F(CommandListing, AMissingFileOrAnEmptyListHasNoCommands) {
    // No command file exists at this point.
    EXPECT_TRUE(load().empty());
    writeCommands("commands: []\n");
    EXPECT_TRUE(load().empty());
}

TEST_F(CommandListing, ReadsEntriesAndSkipsIncompleteOnes) {
    writeCommands("commands:\n"
                  "  - id: date\n    name: Insert date\n    description: Today\n"
                  "    script: return 1;\n"
                  "  - id: bare\n    name: No description\n    script: return 2;\n"
                  "  - id: broken\n    name: Missing its script\n"
                  "  - just a string\n");
    // Two of the four entries are complete; the one without a script and the one that is plain
    // text are left out.
    const auto commands = load();
    ASSERT_EQ(commands.size(), 2u);
    // The run key is the id, never the script.
    EXPECT_EQ(commands[0], (corelib::CommandOne{"date", "Insert date", "Today", "date"}));
    // A description is optional, and its absence is kept as an empty optional, not as an empty
    // string.
    EXPECT_EQ(commands[1], (corelib::CommandOne{"bare", "No description", std::nullopt, "bare"}));
}

TEST_F(CommandListing, AMalformedFileIsSkippedWithALogLine) {
    std::vector<std::string> lines;
    m_service.setLog([&](const std::string& line) { lines.push_back(line); });
    // Three ways for a file to be unusable: it can't be parsed, commands isn't a list, or the top
    // level isn't a map. In each case the file is dropped as a whole.
    for (const char* yaml : {"commands: [unclosed\n", "commands: not a list\n", "- a list\n"}) {
        // Starts the count anew, so the check below holds for this one file.
        lines.clear();
        writeCommands(yaml);
        EXPECT_TRUE(load().empty()) << yaml;
        ASSERT_EQ(lines.size(), 1u) << yaml;
        EXPECT_NE(lines[0].find("system_commands.yaml skipped"), std::string::npos) << lines[0];
    }
}

TEST_F(CommandListing, RunsTheScriptTheListingRead) {
    writeCommands("commands:\n  - id: answer\n    name: Answer\n    script: return 6 * 7;\n");
    ASSERT_EQ(load().size(), 1u);
    const auto noEditor = [](const std::string&) -> std::optional<std::string> {
        throw corelib::CallError("no editor");
    };
    EXPECT_EQ(m_service.run("answer", noEditor), std::optional<std::string>("42"));
    try {
        // The argument is only ever looked up as an id. Script text passed in its place must be
        // refused, even though it would be a valid script.
        m_service.run("return 1;", noEditor);
        FAIL() << "ran a text that is not a listed command";
    } catch (const corelib::CallError& e) {
        EXPECT_STREQ(e.what(), "there is no user command \"return 1;\"");
    }
}

// ---------------------------------------------------------------- shipped system commands

class SystemCommands : public testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("tulm-system-commands-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "cache");
        // Copies the file named by the build's macro, so the tests run the real shipped scripts
        // and leave their source untouched.
        std::filesystem::copy_file(TULM_TEST_SHIPPED_COMMANDS, m_dir / "cache" / "system_commands.yaml");
        // Turns a log line into a test failure, so an entry skipped in the shipped file is noticed
        // in whichever test runs.
        m_service.setLog([this](const std::string& line) { ADD_FAILURE() << line; });
        // Besides filling m_commands, this listing names the folder for the runs that follow.
        m_commands = m_service.getCommands(m_dir.string(), corelib::CommandType::user, "en");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs a shipped command against m_editor, whose text and selection a test sets beforehand and
    // inspects afterwards.
    std::optional<std::string> run(const std::string& id) {
        return m_service.run(id, m_editor.sender());
    }

    std::filesystem::path m_dir;
    corelib::CommandsModule m_service;
    std::vector<corelib::CommandOne> m_commands;
    FakeEditor m_editor;
};

TEST_F(SystemCommands, AreListedInTheirFileOrder) {
    std::vector<std::string> ids;
    for (const auto& c : m_commands)
        ids.push_back(c.id);
    // Fixes both the ids and their order, so adding, renaming or moving a shipped command means
    // changing this list.
    EXPECT_EQ(ids, (std::vector<std::string>{"insert_date_time", "sort_lines", "uppercase_selection",
                                             "lowercase_selection", "title_case_selection",
                                             "find_replace"}));
}

TEST_F(SystemCommands, ChangeTheCaseOfTheSelection) {
    struct Case { const char* id; const char* text; int start, end; const char* expected; };
    // The second text is six units long, so its end of 7 is cut back to the text's end, and the
    // result grows by one because the sharp s becomes SS. The title case lowers the rest of a word
    // and treats a hyphen as a word break. The last case has only a caret and must change nothing.
    const Case cases[] = {
        {"uppercase_selection", "say hello world", 4, 9, "say HELLO world"},
        {"uppercase_selection", "stra\xC3\x9F" "e", 0, 7, "STRASSE"},
        {"lowercase_selection", "SAY HELLO", 0, 9, "say hello"},
        {"title_case_selection", "the QUICK brown-fox", 0, 19, "The Quick Brown-Fox"},
        {"uppercase_selection", "caret only", 3, 3, "caret only"},
    };
    for (const Case& c : cases) {
        m_editor.text = utf16(c.text);
        m_editor.selStart = c.start;
        m_editor.selEnd = c.end;
        // These commands work through the editor alone and return no result.
        EXPECT_EQ(run(c.id), std::nullopt);
        EXPECT_EQ(utf8(m_editor.text), c.expected) << c.id << " " << c.text;
        // With a bare caret there is no changed stretch to compare.
        if (c.start != c.end) {
            EXPECT_EQ(m_editor.selStart, c.start);
            // The offsets count UTF-16 units but are applied to a UTF-8 string here, which works
            // because the expected texts are pure ASCII.
            EXPECT_EQ(utf8(m_editor.text.substr(m_editor.selStart, m_editor.selEnd - m_editor.selStart)),
                      std::string(c.expected).substr(c.start, m_editor.selEnd - m_editor.selStart));
        }
    }
}

TEST_F(SystemCommands, SortTheLinesTheSelectionTouches) {
    // Offsets 6 and 18 of the first text lie inside "pear" and "banana", so those lines are sorted
    // whole together with "Apple" between them. In the second text offset 4 is the start of "z",
    // which therefore stays out. Letter case only decides between equal letters: a, B, b, not B,
    // a, b.
    struct Case { const char* text; int start, end; const char* expected; };
    const Case cases[] = {
        // From the middle of the first line to the middle of the last one.
        {"# T\npear\nApple\nbanana\nend", 6, 18, "# T\nApple\nbanana\npear\nend"},
        // A selection ending at a line start leaves that line alone.
        {"b\na\nz\n", 0, 4, "a\nb\nz\n"},
        {"b\na", 0, 3, "a\nb"},
        // Same letters: upper case first, so the order is stable.
        {"b\nB\na", 0, 5, "a\nB\nb"},
        // One line: nothing to sort.
        {"only one line", 2, 5, "only one line"},
    };
    for (const Case& c : cases) {
        m_editor.text = utf16(c.text);
        m_editor.selStart = c.start;
        m_editor.selEnd = c.end;
        run("sort_lines");
        EXPECT_EQ(utf8(m_editor.text), c.expected) << c.text;
    }
}

TEST_F(SystemCommands, InsertTheDateAndTimeInTheLocalesFormat) {
    // The patterns run from ^ to $, so nothing may surround the date, although the search itself
    // would accept a partial match.
    struct Case { const char* locale; const char* pattern; };
    const Case cases[] = {
        {"zh-CN", R"(^\d{4}年\d{1,2}月\d{1,2}日 \d\d:\d\d$)"},
        {"en-US", R"(^\d{1,2}/\d{1,2}/\d{4}, \d{1,2}:\d\d [AP]M$)"},
        {"en-GB", R"(^\d\d/\d\d/\d{4} \d\d:\d\d$)"},
        {"de-DE", R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d$)"},
        {"C", R"(^\d{4}-\d\d-\d\d \d\d:\d\d$)"},
    };
    for (const Case& c : cases) {
        m_editor.text = u"[selected]";
        // Selects the word between the brackets. Both brackets must survive, which shows that the
        // selection and nothing else was replaced.
        m_editor.selStart = 1;
        m_editor.selEnd = 9;
        m_editor.locale = c.locale;
        run("insert_date_time");
        const std::string text = utf8(m_editor.text);
        // The calls to front, back and substr below need at least the two brackets.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.front(), '[');
        EXPECT_EQ(text.back(), ']');
        const std::string inserted = text.substr(1, text.size() - 2);
        EXPECT_TRUE(std::regex_search(inserted, std::regex(c.pattern))) << c.locale << ": " << inserted;
        // The caret has to end up right behind the date, just before the closing bracket. Both
        // sides count UTF-16 units, which matters for the Chinese format.
        EXPECT_EQ(m_editor.selStart, int(m_editor.text.size()) - 1);
    }
    // The year is this year in local time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The format for this locale starts with the four-digit year, so the first four characters can
    // be compared directly.
    m_editor.locale = "C";
    m_editor.text.clear();
    m_editor.selStart = m_editor.selEnd = 0;
    run("insert_date_time");
    // tm_year counts from 1900, so 125 stands for 2025.
    EXPECT_EQ(utf8(m_editor.text).substr(0, 4), std::to_string(local.tm_year + 1900));
}

TEST_F(SystemCommands, FindAndReplaceAsksTheApplicationToOpenIt) {
    // The returned word is the whole effect of this command: the application has to act on it.
    EXPECT_EQ(run("find_replace"), std::optional<std::string>("find_replace"));
    // No command reached the editor, not even a query.
    EXPECT_TRUE(m_editor.received.empty());
}

} // namespace
