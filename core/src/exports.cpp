// The C entry points of the core library. Everything else in the library is hidden.
#include "core_assembly.h"
#include "runtime/runtime.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

using corelib::Runtime;

namespace {

// What the shutdown ends before it waits for the workers; the runtime owns the modules.
std::function<void()>& stopLongWork()
{
    static std::function<void()> stop;
    return stop;
}

// The process's runtime and the services it runs calls against. It lives for the process: its
// workers may outlive main.
Runtime& runtime()
{
    static Runtime* instance = [] {
        auto* created = new Runtime;
        corelib::CoreHooks hooks;
        hooks.post = [created](int64_t channel, const std::vector<uint8_t>& message) {
            return created->post(channel, message);
        };
        hooks.invokeCallback = [created](corelib::CallbackRef callback, const std::string& text) {
            return created->invokeCallback(callback, text);
        };
        hooks.releaseCallback = [created](corelib::CallbackRef callback) {
            created->releaseCallback(callback);
        };
        corelib::Core core = corelib::assembleCore(std::move(hooks));
        stopLongWork() = core.stopLongWork;
        created->setServices(std::move(core.services));
        return created;
    }();
    return *instance;
}

// Whether the application handed over a usable argument buffer: `len` bytes written into a
// buffer of `capacity` bytes; no buffer at all only when there are no bytes.
bool argumentsFit(const uint8_t* ptr, int32_t capacity, int32_t len)
{
    return len >= 0 && len <= capacity && (ptr || len == 0);
}

const char kBadArguments[] = "the argument buffer is missing or shorter than its length";

} // namespace

typedef struct {
    uint8_t* ptr;
    int32_t len;
} CoreSyncReply;

CORE_EXPORT int32_t core_content_hash(void)
{
#ifdef CORE_CONTENT_HASH_OVERRIDE
    return CORE_CONTENT_HASH_OVERRIDE;
#else
    return corelib::kContentHash;
#endif
}

CORE_EXPORT void core_store_post_message(bool (*post)(int64_t channel, const uint8_t* data,
                                                      intptr_t len))
{
    runtime().setPostMessage(post);
}

// This core needs nothing of the application's runtime beyond the posting function.
CORE_EXPORT intptr_t core_init_runtime_api(void*)
{
    return 0;
}

static void shutdownCore(void*)
{
    // A user script, a slow preview client or a slow network would hold a worker, and so the
    // shutdown, until its own deadline.
    runtime();
    if (const auto& stop = stopLongWork())
        stop();
    runtime().shutdown();
}

CORE_EXPORT void (*core_create_shutdown_callback(void))(void*)
{
    return &shutdownCore;
}

CORE_EXPORT uint8_t* core_buffer_new(int32_t capacity)
{
    if (capacity <= 0)
        return nullptr;
    return static_cast<uint8_t*>(std::malloc(size_t(capacity)));
}

// Growing keeps the contents; resizing to zero releases the buffer.
CORE_EXPORT uint8_t* core_buffer_resize(uint8_t* ptr, int32_t, int32_t new_capacity)
{
    if (new_capacity <= 0) {
        std::free(ptr);
        return nullptr;
    }
    return static_cast<uint8_t*>(std::realloc(ptr, size_t(new_capacity)));
}

CORE_EXPORT void core_dispatch_async(int32_t func_id, int64_t reply_channel, uint8_t* ptr,
                                     int32_t capacity, int32_t len)
{
    if (!argumentsFit(ptr, capacity, len)) {
        std::free(ptr);
        runtime().post(reply_channel, corelib::panicReply(kBadArguments));
        return;
    }
    runtime().dispatchAsync(func_id, reply_channel, ptr, len);
}

CORE_EXPORT CoreSyncReply core_dispatch_sync(int32_t func_id, uint8_t* ptr, int32_t capacity,
                                             int32_t len)
{
    const std::vector<uint8_t> reply = argumentsFit(ptr, capacity, len)
                                           ? runtime().dispatchSync(func_id, ptr, len)
                                           : corelib::panicReply(kBadArguments);
    std::free(ptr);
    auto* out = static_cast<uint8_t*>(std::malloc(reply.empty() ? 1 : reply.size()));
    if (!out)
        return {nullptr, 0};
    if (!reply.empty())
        std::memcpy(out, reply.data(), reply.size());
    return {out, int32_t(reply.size())};
}

CORE_EXPORT void core_free_sync_reply(CoreSyncReply reply)
{
    std::free(reply.ptr);
}

CORE_EXPORT intptr_t core_handle_encode(void* object, int64_t handler_channel)
{
    return runtime().encodeHandle(object, handler_channel);
}

CORE_EXPORT void* core_handle_decode(intptr_t handle)
{
    return runtime().decodeHandle(handle);
}

CORE_EXPORT void core_handle_drop(intptr_t handle)
{
    runtime().dropHandle(handle);
}

CORE_EXPORT void core_deliver_callback_output(int32_t call_id, uint8_t* ptr, int32_t capacity,
                                              int32_t len)
{
    // An unusable buffer arrives as an empty answer, which the waiting call reports as malformed.
    runtime().deliverCallbackOutput(call_id, ptr, argumentsFit(ptr, capacity, len) ? len : 0);
    std::free(ptr);
}
