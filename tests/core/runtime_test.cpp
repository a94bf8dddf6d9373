#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A stand-in for the application's side of the handler channel: it answers every callback
// message from its own thread, as the interface thread would.
struct FakeApplication {
    static inline std::mutex mutex;
    static inline std::vector<std::vector<uint8_t>> messages;
    static inline std::vector<std::thread> answerers;
    static inline bool fail = false;

    static bool post(int64_t, const uint8_t* data, intptr_t length)
    {
        std::vector<uint8_t> message(data, data + length);
        {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        }
        corelib::WireReader r(message.data(), message.size());
        const uint32_t count = r.readU32();
        r.readU8();
        const int64_t kind = r.readI64();
        if (kind != 2 || count < 4)
            return true;
        r.readU8();
        r.readI64(); // handle
        r.readU8();
        const auto callId = int32_t(r.readI64());
        r.readU8();
        const std::string argument = r.readText();
        answerers.emplace_back([callId, argument] {
            corelib::WireWriter w;
            if (fail) {
                w.writeU8(1);
                w.writeText("StateError: no editor\n\nstack");
            } else {
                w.writeU8(0);
                corelib::wireWrite(w, std::optional<std::string>(argument + "!"));
            }
            const auto bytes = w.take();
            corelib::Runtime::instance().deliverCallbackOutput(callId, bytes.data(), int32_t(bytes.size()));
        });
        return true;
    }
};

TEST(Runtime, CallbacksRoundTripThroughTheHandlerChannel)
{
    auto& runtime = corelib::Runtime::instance();
    runtime.setPostMessage(&FakeApplication::post);
    int object = 0;
    const intptr_t handle = runtime.encodeHandle(&object, 77);
    EXPECT_EQ(runtime.decodeHandle(handle), &object);

    EXPECT_EQ(runtime.invokeCallback({handle}, "hi"), std::optional<std::string>("hi!"));
    FakeApplication::fail = true;
    try {
        runtime.invokeCallback({handle}, "x");
        FAIL();
    } catch (const corelib::CallError& e) {
        EXPECT_STREQ(e.what(), "StateError: no editor\n\nstack");
    }
    FakeApplication::fail = false;

    runtime.releaseCallback({handle});
    {
        std::lock_guard lock(FakeApplication::mutex);
        const auto& last = FakeApplication::messages.back();
        corelib::WireReader r(last.data(), last.size());
        EXPECT_EQ(r.readU32(), 2u);
        r.readU8();
        EXPECT_EQ(r.readI64(), 0); // release
        r.readU8();
        EXPECT_EQ(r.readI64(), int64_t(handle));
    }
    runtime.dropHandle(handle);
    EXPECT_EQ(runtime.decodeHandle(handle), nullptr);
    EXPECT_THROW(runtime.invokeCallback({handle}, "late"), corelib::CallError);
    for (auto& t : FakeApplication::answerers)
        t.join();
}

TEST(Runtime, SynchronousDispatchAnswersUnknownIdsAndMalformedArguments)
{
    auto& runtime = corelib::Runtime::instance();
    auto reply = runtime.dispatchSync(9999, nullptr, 0);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 3); // panic

    const uint8_t truncated[] = {10, 0, 0, 0, 'a'};
    reply = runtime.dispatchSync(26, truncated, sizeof truncated);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 1); // error: malformed arguments
    corelib::WireReader r(reply.data() + 1, reply.size() - 1);
    EXPECT_EQ(r.readText().rfind("malformed arguments", 0), 0u);
}

} // namespace
