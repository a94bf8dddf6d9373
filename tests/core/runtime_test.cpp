/*
 * Drives a core runtime across its byte-buffer boundary, with FakeApplication standing on the
 * receiving side. makeRuntime assembles the services, resets the fake's static state and installs
 * post, so asynchronous replies and callback messages both land in one map keyed by channel. A
 * test sends a call, blocks in waitFor until its channel has a message, then decodes the copy
 * returned by message; synchronous calls hand their reply bytes straight back. Since the fake's
 * state is static, it outlives a runtime and has to be reset before the next one starts posting.
 * The tests cover callback answers, refusals, shutdown, and workers that are idle or held up by
 * the network.
 */
#include "runtime/runtime.h"
#include "core_assembly.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A stand-in for the application's side of the channels: it records every message, and answers
// callback messages from its own thread, as the interface thread would.
struct FakeApplication {
    // Guards messages. post reads the two flags below without it, so tests change them only while
    // no callback is under way.
    static inline std::mutex mutex;
    static inline std::condition_variable arrived;
    // Messages in order of arrival for a channel. Tests that send many calls number the channels
    // upwards, so index 0 is the reply to one known call.
    static inline std::map<int64_t, std::vector<std::vector<uint8_t>>> messages;
    // Threads started by post to answer callbacks. They must be joined before the runtime they
    // point to goes away, and before this vector is destroyed, because destroying a joinable
    // std::thread ends the process.
    static inline std::vector<std::thread> answerers;
    static inline corelib::Runtime* runtime = nullptr;
    static inline bool fail = false;
    static inline bool answer = true;

    // Old messages have to go, or waitFor would be satisfied by what an earlier test left on the
    // same channel. answerers is not touched here: joinAnswerers is a separate step.
    static void reset(corelib::Runtime& current)
    {
        std::lock_guard lock(mutex);
        messages.clear();
        runtime = &current;
        fail = false;
        answer = true;
    }

    static void joinAnswerers()
    {
        for (auto& t : answerers)
            t.join();
        answerers.clear();
    }

    // Waits until `channel` holds `count` messages; false after a generous bound.
    static bool waitFor(int64_t channel, size_t count)
    {
        std::unique_lock lock(mutex);
        // Looking up a channel that has no messages yet inserts an empty entry, so even this test
        // of the size changes the map and needs the lock, which wait_for holds whenever it runs
        // the predicate.
        return arrived.wait_for(lock, 20s, [&] { return messages[channel].size() >= count; });
    }

    // Returns a copy, so the caller can decode it while post appends more. It does not wait: an
    // index not yet reached makes at() throw, hence the waitFor calls before it.
    static std::vector<uint8_t> message(int64_t channel, size_t index)
    {
        std::lock_guard lock(mutex);
        return messages[channel].at(index);
    }

    // Stores a message first and wakes the waiters, then decides whether it is a callback to
    // answer. The order lets a test see a callback message even when answer is false and nothing
    // replies to it.
    static bool post(int64_t channel, const uint8_t* data, intptr_t length)
    {
        std::vector<uint8_t> message(data, data + length);
        {
            std::lock_guard lock(mutex);
            messages[channel].push_back(message);
        }
        arrived.notify_all();
        corelib::WireReader r(message.data(), message.size());
        // 13 bytes are the least that can be read up to the kind: 4 for the count, 1 for the tag
        // and 8 for the i64.
        if (length < 13 || channel != kHandlerChannel)
            return true;
        const uint32_t count = r.readU32();
        r.readU8();
        const int64_t kind = r.readI64();
        // Kind 2 is an invocation, with handle, call id and argument after the kind, so four
        // values. A release has kind 0 and a count of 2, and stops here without an answer.
        if (kind != 2 || count < 4 || !answer)
            return true;
        r.readU8();
        r.readI64(); // handle
        r.readU8();
        const auto callId = int32_t(r.readI64());
        r.readU8();
        const std::string argument = r.readText();
        // The thread gets its own copies of the pointer and the flag, so a test that flips fail
        // afterwards does not change an answer already on its way.
        corelib::Runtime* target = runtime;
        const bool failing = fail;
        answerers.emplace_back([target, failing, callId, argument] {
            corelib::WireWriter w;
            if (failing) {
                // Status 1 is followed by the error text, which invokeCallback throws as a
                // CallError; status 0 is followed by an optional string.
                w.writeU8(1);
                w.writeText("StateError: no editor\n\nstack");
            } else {
                w.writeU8(0);
                corelib::wireWrite(w, std::optional<std::string>(argument + "!"));
            }
            const auto bytes = w.take();
            target->deliverCallbackOutput(callId, bytes.data(), int32_t(bytes.size()));
        });
        return true;
    }

    static constexpr int64_t kHandlerChannel = 77;
};

// The call id of a callback message: u32 count, then (tag, i64) kind, handle, call id.
int32_t callIdOf(const std::vector<uint8_t>& message)
{
    // The call id starts at byte 23: 4 for the count, 9 for each of the two tagged values skipped,
    // and 1 for its own tag.
    corelib::WireReader r(message.data(), message.size());
    r.readU32();
    for (int i = 0; i < 2; ++i) {
        r.readU8();
        r.readI64();
    }
    r.readU8();
    return int32_t(r.readI64());
}

// reset comes before setPostMessage so that post already has the new runtime to answer and an
// empty map to fill.
std::unique_ptr<corelib::Runtime> makeRuntime()
{
    auto runtime = std::make_unique<corelib::Runtime>();
    runtime->setServices(corelib::assembleCore().services);
    FakeApplication::reset(*runtime);
    runtime->setPostMessage(&FakeApplication::post);
    return runtime;
}

// The buffer is allocated with malloc and handed over to dispatchAsync; the tests never free it,
// so a repeated call needs a fresh copy.
uint8_t* copyArgs(const std::vector<uint8_t>& bytes)
{
    // malloc(0) may return null, so empty arguments still ask for one byte.
    auto* p = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p);
    return p;
}

// The action byte of a reply, and its text when it carries one.
std::pair<int, std::string> actionAndText(const std::vector<uint8_t>& reply)
{
    corelib::WireReader r(reply.data(), reply.size());
    const int action = r.readU8();
    // Only actions 1 (error) and 3 (panic) have their text read. For a success, action 0, the
    // string stays empty whatever the payload holds.
    return {action, action == 1 || action == 3 ? r.readText() : std::string()};
}

constexpr int32_t kGetTimeZone = 21;      // asynchronous, no arguments
constexpr int32_t kExpandToParent = 15;   // synchronous: u64, u32, u32
constexpr int32_t kDeployValidate = 14;   // asynchronous, reaches a platform across the network

TEST(Runtime, CallbacksRoundTripThroughTheHandlerChannel)
{
    auto runtime = makeRuntime();
    int object = 0;
    const intptr_t handle = runtime->encodeHandle(&object, FakeApplication::kHandlerChannel);
    EXPECT_EQ(runtime->decodeHandle(handle), &object);

    EXPECT_EQ(runtime->invokeCallback({handle}, "hi"), std::optional<std::string>("hi!"));
    FakeApplication::fail = true;
    try {
        runtime->invokeCallback({handle}, "x");
        FAIL();
    } catch (const corelib::CallError& e) {
        EXPECT_STREQ(e.what(), "StateError: no editor\n\nstack");
    }
    FakeApplication::fail = false;

    runtime->releaseCallback({handle});
    {
        // Messages 0 and 1 are the two invocations above, so the release is the third. It is read
        // without waiting, which requires releaseCallback to have posted it before returning.
        const auto last = FakeApplication::message(FakeApplication::kHandlerChannel, 2);
        corelib::WireReader r(last.data(), last.size());
        EXPECT_EQ(r.readU32(), 2u);
        r.readU8();
        EXPECT_EQ(r.readI64(), 0); // release
        r.readU8();
        EXPECT_EQ(r.readI64(), int64_t(handle));
    }
    runtime->dropHandle(handle);
    EXPECT_EQ(runtime->decodeHandle(handle), nullptr);
    EXPECT_THROW(runtime->invokeCallback({handle}, "late"), corelib::CallError);
    FakeApplication::joinAnswerers();
}

TEST(Runtime, MalformedCallbackAnswerIsACallError)
{
    auto runtime = makeRuntime();
    FakeApplication::answer = false;
    int object = 0;
    const intptr_t handle = runtime->encodeHandle(&object, FakeApplication::kHandlerChannel);
    // Answers the application might send by mistake: nothing, a truncated text, a stray byte.
    const std::vector<std::vector<uint8_t>> answers = {
        {}, {0, 1, 5, 0, 0, 0, 'a'}, {0, 0, 9}};
    // Traced as bytes, the second answer says status 0, value present, length 5, yet brings one
    // letter; the third says status 0, no value, and then has a 9 left over.
    for (size_t k = 0; k < answers.size(); ++k) {
        // invokeCallback blocks this thread until an answer comes, so the answer is sent from
        // another. Messages pile up on the one channel, so round k waits for k + 1 of them and
        // takes the call id from index k.
        std::thread answerer([&] {
            ASSERT_TRUE(FakeApplication::waitFor(FakeApplication::kHandlerChannel, k + 1));
            const auto& answer = answers[k];
            runtime->deliverCallbackOutput(
                callIdOf(FakeApplication::message(FakeApplication::kHandlerChannel, k)),
                answer.empty() ? nullptr : answer.data(), int32_t(answer.size()));
        });
        try {
            runtime->invokeCallback({handle}, "x");
            // ADD_FAILURE carries on to the join below, whereas FAIL would return from the test
            // with the thread still joinable.
            ADD_FAILURE() << "an answer of " << answers[k].size() << " bytes was accepted";
        } catch (const corelib::CallError& e) {
            EXPECT_NE(std::string(e.what()).find("malformed"), std::string::npos) << e.what();
        }
        answerer.join();
    }
}

// Shutting down while a call waits for the application's callback answer ends the wait with an
// error instead of leaving the worker blocked (and, under ThreadSanitizer, without a race).
TEST(Runtime, ShutdownEndsACallbackStillWaitingForItsAnswer)
{
    auto runtime = makeRuntime();
    FakeApplication::answer = false;
    int object = 0;
    const intptr_t handle = runtime->encodeHandle(&object, FakeApplication::kHandlerChannel);
    std::string failure;
    std::thread caller([&] {
        try {
            runtime->invokeCallback({handle}, "never answered");
        } catch (const corelib::CallError& e) {
            failure = e.what();
        }
    });
    // Without this wait, shutdown could come before the callback was sent, and the test would no
    // longer cover a call that is already waiting.
    ASSERT_TRUE(FakeApplication::waitFor(FakeApplication::kHandlerChannel, 1));
    runtime->shutdown();
    caller.join();
    // failure is written by the caller thread without a lock; the join above is what makes reading
    // it here correct.
    EXPECT_EQ(failure, "the core is shutting down");
    EXPECT_THROW(runtime->invokeCallback({handle}, "after"), corelib::CallError);
}

TEST(Runtime, CallsInTheWrongModeOrUnknownAnswerAPanic)
{
    auto runtime = makeRuntime();
    // Sixteen zero bytes are well-formed arguments for kExpandToParent (8 + 4 + 4), so the panic
    // can only come from the calling mode, not from decoding.
    const std::vector<uint8_t> expandArgs(16, 0);
    struct Case {
        const char* what;
        bool sync;
        int32_t funcId;
        std::vector<uint8_t> args;
        std::string panicStart;
    };
    const Case cases[] = {
        {"unknown id, sync", true, 9999, {}, "unknown function id 9999"},
        {"unknown id, async", false, 9999, {}, "unknown function id 9999"},
        {"asynchronous function called synchronously", true, kGetTimeZone, {},
         "getTimeZone is asynchronous"},
        {"asynchronous initLibrary called synchronously", true, 26, {0, 0, 0, 0},
         "initLibrary is asynchronous"},
        {"synchronous function called asynchronously", false, kExpandToParent, expandArgs,
         "expandToParentRangeU16 is synchronous"},
    };
    int64_t channel = 100;
    for (const auto& c : cases) {
        std::vector<uint8_t> reply;
        if (c.sync) {
            reply = runtime->dispatchSync(c.funcId, c.args.data(), int32_t(c.args.size()));
        } else {
            runtime->dispatchAsync(c.funcId, ++channel, copyArgs(c.args), int32_t(c.args.size()));
            ASSERT_TRUE(FakeApplication::waitFor(channel, 1)) << c.what;
            reply = FakeApplication::message(channel, 0);
        }
        const auto [action, text] = actionAndText(reply);
        EXPECT_EQ(action, 3) << c.what;
        // rfind with position 0 can match only at the start, which makes this a test for a prefix.
        EXPECT_EQ(text.rfind(c.panicStart, 0), 0u) << c.what << ": " << text;
    }
}

TEST(Runtime, MalformedArgumentsAnswerAnError)
{
    auto runtime = makeRuntime();
    struct Case {
        const char* what;
        std::vector<uint8_t> args;
        std::string errorStart;
    };
    const Case cases[] = {
        {"truncated", {1, 0, 0, 0, 0}, "malformed arguments: arguments shorter"},
        {"trailing bytes", std::vector<uint8_t>(17, 0), "malformed arguments: unexpected bytes"},
    };
    // The function takes 16 bytes: 5 are too few and 17 leave one over. Both give action 1, an
    // error, unlike the panics for a wrong id or mode.
    for (const auto& c : cases) {
        const auto [action, text] =
            actionAndText(runtime->dispatchSync(kExpandToParent, c.args.data(), int32_t(c.args.size())));
        EXPECT_EQ(action, 1) << c.what;
        EXPECT_EQ(text.rfind(c.errorStart, 0), 0u) << c.what << ": " << text;
    }
}

TEST(Runtime, QueuedCallsAnswerBeforeShutdownAndLaterCallsAnswerAPanic)
{
    auto runtime = makeRuntime();
    constexpr int kQueued = 64;
    for (int i = 0; i < kQueued; ++i)
        runtime->dispatchAsync(kGetTimeZone, 1000 + i, nullptr, 0);
    // Calls accepted before this point must still be carried out: the loop below expects action 0
    // on all 64 channels, not the shutdown panic that later calls get.
    runtime->shutdown();
    for (int i = 0; i < kQueued; ++i) {
        ASSERT_TRUE(FakeApplication::waitFor(1000 + i, 1));
        EXPECT_EQ(actionAndText(FakeApplication::message(1000 + i, 0)).first, 0) << i;
    }
    EXPECT_TRUE(runtime->isShutDown());

    runtime->dispatchAsync(kGetTimeZone, 5000, nullptr, 0);
    ASSERT_TRUE(FakeApplication::waitFor(5000, 1));
    EXPECT_EQ(actionAndText(FakeApplication::message(5000, 0)),
              std::make_pair(3, std::string("the core library has shut down")));
    const std::vector<uint8_t> expandArgs(16, 0);
    EXPECT_EQ(actionAndText(runtime->dispatchSync(kExpandToParent, expandArgs.data(), 16)),
              std::make_pair(3, std::string("the core library has shut down")));
    runtime->shutdown(); // a second shutdown is harmless
}

// Workers look for work for a moment before they sleep; a call sent just as one gives up, or
// while others sleep, must still be picked up. Callers here send one call at a time with
// pauses around that moment, and several at once from many threads.
TEST(Runtime, EveryAsynchronousCallIsAnsweredWhetherWorkersSpinOrSleep)
{
    auto runtime = makeRuntime();
    // The fixed seed gives the same series of pauses in every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseMicros(0, 150);
    int64_t channel = 1;
    for (int i = 0; i < 300; ++i, ++channel) {
        runtime->dispatchAsync(kGetTimeZone, channel, nullptr, 0);
        ASSERT_TRUE(FakeApplication::waitFor(channel, 1)) << "call " << i << " was never answered";
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicros(random)));
    }

    constexpr int kThreads = 6;
    constexpr int kCallsEach = 400;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. Channels run
        // from 10000 to 12399 (5 * 400 + 399), one for each call, so a lost call shows up by its
        // number.
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i)
                runtime->dispatchAsync(kGetTimeZone, 10000 + t * kCallsEach + i, nullptr, 0);
        });
    }
    for (auto& t : callers)
        t.join();
    for (int c = 10000; c < 10000 + kThreads * kCallsEach; ++c)
        ASSERT_TRUE(FakeApplication::waitFor(c, 1)) << "call on channel " << c << " was never answered";
}

// Validations against a platform that holds every request: note calls still find workers, and the
// validations answer once the platform does.
TEST(Runtime, CallsWaitingOnANetworkPeerLeaveTheWorkersToOtherCalls) {
    std::mutex mutex;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<int> held{0};
    httplib::Server peer;
    peer.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++held;
        std::unique_lock lock(mutex);
        // The 60 s bound is longer than the 20 s of waitFor, so a note call stuck behind the peer
        // fails its own wait before the peer lets go by itself.
        letGo.wait_for(lock, 60s, [&] { return released; });
        response.set_content(R"({"projects":[{"id":"p1","name":"one"}]})", "application/json");
    });
    const int port = peer.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { peer.listen_after_bind(); });
    while (!peer.is_running())
        std::this_thread::yield();
    ::setenv("TULM_DEPLOY_VERCEL_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // The variable is set only while makeRuntime runs, so the peer's address has to be read as the
    // services are assembled.
    auto runtime = makeRuntime();
    ::unsetenv("TULM_DEPLOY_VERCEL_URL");

    corelib::WireWriter w;
    corelib::wireWrite(w, corelib::DeployParams{"vercel", std::string("tok_1"), std::nullopt,
                                                std::nullopt, "", false});
    const std::vector<uint8_t> args = w.take();
    constexpr int kValidations = 6;
    for (int i = 0; i < kValidations; ++i)
        runtime->dispatchAsync(kDeployValidate, 2000 + i, copyArgs(args), int32_t(args.size()));
    for (int i = 0; i < 8; ++i) {
        runtime->dispatchAsync(kGetTimeZone, 3000 + i, nullptr, 0);
        ASSERT_TRUE(FakeApplication::waitFor(3000 + i, 1)) << "a note call waited for the peer";
    }
    // Six validations were sent, but no more than kNetworkWorkers of them may have reached the
    // peer; the others wait without taking a worker from the note calls.
    EXPECT_LE(held.load(), int(corelib::Runtime::kNetworkWorkers));

    {
        // Setting the flag under the mutex keeps a handler from missing the notification between
        // testing released and going to sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    letGo.notify_all();
    for (int i = 0; i < kValidations; ++i) {
        ASSERT_TRUE(FakeApplication::waitFor(2000 + i, 1));
        EXPECT_EQ(actionAndText(FakeApplication::message(2000 + i, 0)).first, 0) << i;
    }
    runtime->shutdown();
    // stop makes listen_after_bind return, without which the join would never end. The runtime is
    // shut down first, while the peer can still answer.
    peer.stop();
    serving.join();
}

} // namespace
