// The core library's C entry points, called as the application calls them, on edges a careless
// or hostile caller reaches: missing buffers, lengths past their buffer, calls in the wrong mode,
// forged list counts, and calls after the shutdown callback.
#include "wire.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SyncReply {
    uint8_t* ptr;
    int32_t len;
};

// Replies posted by the core, per channel.
struct Posted {
    static inline std::mutex mutex;
    static inline std::condition_variable arrived;
    static inline std::map<int64_t, std::vector<uint8_t>> replies;

    static bool post(int64_t channel, const uint8_t* data, intptr_t length)
    {
        {
            std::lock_guard lock(mutex);
            replies[channel].assign(data, data + length);
        }
        arrived.notify_all();
        return true;
    }

    static std::vector<uint8_t> waitFor(int64_t channel)
    {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, 20s, [&] { return replies.count(channel) > 0; }))
            return {};
        return replies[channel];
    }
};

fs::path freshDir(const std::string& name)
{
    static int serial = 0;
    auto dir = fs::temp_directory_path() / ("tulm-entry-" + name + "-" +
                                            std::to_string(::getpid()) + "-" +
                                            std::to_string(serial++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A private copy of the built core library. A copy under another path is a separate instance,
// so each test starts with a runtime of its own (a shut-down core stays shut down).
class CoreLibrary {
public:
    CoreLibrary() : m_dir(freshDir("lib"))
    {
        const fs::path copy = m_dir / "libcore_copy.so";
        fs::copy_file(TULM_TEST_CORE_LIBRARY, copy);
        // Never closed: the copy's code must stay mapped for as long as the process runs.
        m_handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw std::runtime_error(dlerror());
        resolve(m_bufferNew, "core_buffer_new");
        resolve(m_dispatchAsync, "core_dispatch_async");
        resolve(m_dispatchSync, "core_dispatch_sync");
        resolve(m_freeSyncReply, "core_free_sync_reply");
        resolve(m_deliverCallbackOutput, "core_deliver_callback_output");
        void (*storePost)(bool (*)(int64_t, const uint8_t*, intptr_t));
        resolve(storePost, "core_store_post_message");
        storePost(&Posted::post);
        void (*(*createShutdown)())(void*);
        resolve(createShutdown, "core_create_shutdown_callback");
        m_shutdown = createShutdown();
    }
    // Shutting down joins the copy's workers, so none is left posting as the process ends.
    ~CoreLibrary()
    {
        shutdown();
        fs::remove_all(m_dir);
    }

    // A buffer from the core's allocator holding `bytes`, as the application hands over.
    uint8_t* buffer(const std::vector<uint8_t>& bytes, int32_t capacity = -1)
    {
        if (capacity < 0)
            capacity = int32_t(bytes.size());
        uint8_t* p = m_bufferNew(capacity);
        // No buffer for a capacity of 0: nothing to copy, and memcpy may not be handed null.
        if (const size_t n = std::min(bytes.size(), size_t(capacity)); n > 0)
            std::memcpy(p, bytes.data(), n);
        return p;
    }

    std::vector<uint8_t> callSync(int32_t funcId, uint8_t* ptr, int32_t capacity, int32_t len)
    {
        const SyncReply reply = m_dispatchSync(funcId, ptr, capacity, len);
        std::vector<uint8_t> bytes(reply.ptr, reply.ptr + reply.len);
        m_freeSyncReply(reply);
        return bytes;
    }
    std::vector<uint8_t> callSync(int32_t funcId, const std::vector<uint8_t>& args)
    {
        return callSync(funcId, buffer(args), int32_t(args.size()), int32_t(args.size()));
    }

    std::vector<uint8_t> callAsync(int32_t funcId, uint8_t* ptr, int32_t capacity, int32_t len)
    {
        const int64_t channel = nextChannel();
        m_dispatchAsync(funcId, channel, ptr, capacity, len);
        return Posted::waitFor(channel);
    }
    std::vector<uint8_t> callAsync(int32_t funcId, const std::vector<uint8_t>& args)
    {
        return callAsync(funcId, buffer(args), int32_t(args.size()), int32_t(args.size()));
    }

    void deliverCallbackOutput(int32_t callId, uint8_t* ptr, int32_t capacity, int32_t len)
    {
        m_deliverCallbackOutput(callId, ptr, capacity, len);
    }

    void shutdown() { m_shutdown(nullptr); }

private:
    template <typename Fn>
    void resolve(Fn& slot, const char* name)
    {
        slot = reinterpret_cast<Fn>(dlsym(m_handle, name));
        if (!slot)
            throw std::runtime_error(std::string("missing entry point ") + name);
    }
    static int64_t nextChannel()
    {
        static std::atomic<int64_t> next{1};
        return next++;
    }

    fs::path m_dir;
    void* m_handle = nullptr;
    uint8_t* (*m_bufferNew)(int32_t) = nullptr;
    void (*m_dispatchAsync)(int32_t, int64_t, uint8_t*, int32_t, int32_t) = nullptr;
    SyncReply (*m_dispatchSync)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*m_freeSyncReply)(SyncReply) = nullptr;
    void (*m_deliverCallbackOutput)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*m_shutdown)(void*) = nullptr;
};

std::vector<uint8_t> textArg(const std::string& text)
{
    corelib::WireWriter w;
    w.writeText(text);
    return w.take();
}

// The action byte (0 result, 1 error, 3 panic) and the message of an error or a panic.
std::pair<int, std::string> outcome(const std::vector<uint8_t>& reply)
{
    if (reply.empty())
        return {-1, "no reply"};
    corelib::WireReader r(reply.data(), reply.size());
    const int action = r.readU8();
    return {action, action == 1 || action == 3 ? r.readText() : std::string()};
}

bool startsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

constexpr int32_t kExpandToParent = 15; // synchronous: u64, u32, u32
constexpr int32_t kGetTimeZone = 21;    // asynchronous, no arguments
constexpr int32_t kInitLibrary = 26;    // asynchronous: text
constexpr int32_t kNoteDelete = 35;     // asynchronous: list<text>

const std::vector<uint8_t> kExpandArgs(16, 0);

TEST(CoreEntryPoints, ArgumentBuffersThatDoNotHoldTheirLengthAnswerAPanic)
{
    CoreLibrary core;
    struct Case {
        const char* what;
        bool withBuffer;
        int32_t capacity;
        int32_t len;
    };
    const Case cases[] = {
        {"no buffer, some bytes", false, 16, 16},
        {"length past the capacity", true, 8, 16},
        {"negative length", true, 16, -1},
    };
    for (const auto& c : cases) {
        uint8_t* ptr = c.withBuffer ? core.buffer(kExpandArgs, c.capacity) : nullptr;
        const auto sync = outcome(core.callSync(kExpandToParent, ptr, c.capacity, c.len));
        EXPECT_EQ(sync.first, 3) << c.what;
        EXPECT_TRUE(startsWith(sync.second, "the argument buffer is missing")) << c.what << ": " << sync.second;

        ptr = c.withBuffer ? core.buffer(kExpandArgs, c.capacity) : nullptr;
        const auto async = outcome(core.callAsync(kGetTimeZone, ptr, c.capacity, c.len));
        EXPECT_EQ(async.first, 3) << c.what;
        EXPECT_TRUE(startsWith(async.second, "the argument buffer is missing")) << c.what << ": " << async.second;
    }
    // No buffer and no bytes is how a call without arguments travels.
    EXPECT_EQ(outcome(core.callAsync(kGetTimeZone, nullptr, 0, 0)).first, 0);
    // A buffer larger than what was written is fine: the arguments reach the service, which
    // answers that it has analysed no text under that hash.
    const auto larger = outcome(core.callSync(kExpandToParent, core.buffer(kExpandArgs, 64), 64, 16));
    EXPECT_EQ(larger.first, 1);
    EXPECT_FALSE(startsWith(larger.second, "malformed")) << larger.second;
}

TEST(CoreEntryPoints, CallsInTheWrongModeAnswerAPanicAndDoNothing)
{
    CoreLibrary core;
    const fs::path documents = freshDir("documents");
    // initLibrary through the synchronous entry point must not open (or create) the store.
    const auto init = outcome(core.callSync(kInitLibrary, textArg(documents.string())));
    EXPECT_EQ(init.first, 3);
    EXPECT_EQ(init.second, "initLibrary is asynchronous and cannot be called synchronously");
    EXPECT_FALSE(fs::exists(documents / "data"));

    const auto expand = outcome(core.callAsync(kExpandToParent, kExpandArgs));
    EXPECT_EQ(expand.first, 3);
    EXPECT_EQ(expand.second, "expandToParentRangeU16 is synchronous and cannot be called asynchronously");
    fs::remove_all(documents);
}

TEST(CoreEntryPoints, ListCountsAreCheckedAgainstTheSmallestElement)
{
    CoreLibrary core;
    // noteDelete(ids: list<text>): each text takes at least its 4-byte length.
    struct Case {
        const char* what;
        uint32_t count;
        size_t bytesAfterCount;
    };
    const Case cases[] = {
        {"a count of a billion texts in 8 bytes", 1'000'000'000u, 8},
        {"one text per byte left", 16, 16},
        {"the largest count", 0xFFFFFFFFu, 64},
    };
    for (const auto& c : cases) {
        corelib::WireWriter w;
        w.writeU32(c.count);
        for (size_t i = 0; i < c.bytesAfterCount; ++i)
            w.writeU8(0);
        const auto reply = outcome(core.callAsync(kNoteDelete, w.take()));
        EXPECT_EQ(reply.first, 1) << c.what;
        EXPECT_EQ(reply.second, "malformed arguments: list count larger than the bytes left") << c.what;
    }
    // A count that fits reaches the service (which answers that no store is open).
    corelib::WireWriter w;
    w.writeU32(2);
    w.writeText("a");
    w.writeText("b");
    const auto fits = outcome(core.callAsync(kNoteDelete, w.take()));
    EXPECT_EQ(fits.first, 1);
    EXPECT_FALSE(startsWith(fits.second, "malformed")) << fits.second;
}

TEST(CoreEntryPoints, EveryCallAfterTheShutdownCallbackAnswersThatTheCoreHasShutDown)
{
    CoreLibrary core;
    const fs::path documents = freshDir("documents");
    ASSERT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))).first, 0);
    const fs::path store = documents / "data" / "core.sqlite3";
    ASSERT_TRUE(fs::exists(store));
    core.shutdown();
    // The store was closed (the last connection folds the log back into the file).
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));

    // Nothing reopens or recreates it.
    fs::remove_all(documents);
    const std::pair<int, std::string> shutDown{3, "the core library has shut down"};
    EXPECT_EQ(outcome(core.callAsync(kInitLibrary, textArg(documents.string()))), shutDown);
    EXPECT_EQ(outcome(core.callSync(kInitLibrary, textArg(documents.string()))).first, 3);
    EXPECT_EQ(outcome(core.callAsync(kGetTimeZone, {})), shutDown);
    EXPECT_EQ(outcome(core.callSync(kExpandToParent, kExpandArgs)), shutDown);
    EXPECT_FALSE(fs::exists(documents));
    core.shutdown(); // a second shutdown is harmless
    EXPECT_EQ(outcome(core.callAsync(kGetTimeZone, {})), shutDown);
}

} // namespace
