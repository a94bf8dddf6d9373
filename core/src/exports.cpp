// The C entry points of the core library. Everything else in the library is hidden.
#include "runtime/runtime.h"

#include <cstdlib>
#include <cstring>

#define CORE_EXPORT extern "C" __attribute__((visibility("default")))

using corelib::Runtime;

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
    Runtime::instance().setPostMessage(post);
}

// This core needs nothing of the application's runtime beyond the posting function.
CORE_EXPORT intptr_t core_init_runtime_api(void*)
{
    return 0;
}

static void shutdownCore(void*)
{
    Runtime::instance().shutdown();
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
    Runtime::instance().dispatchAsync(func_id, reply_channel, ptr,
                                      len < 0 || len > capacity ? 0 : len);
}

CORE_EXPORT CoreSyncReply core_dispatch_sync(int32_t func_id, uint8_t* ptr, int32_t capacity,
                                             int32_t len)
{
    std::vector<uint8_t> reply = Runtime::instance().dispatchSync(
        func_id, ptr, len < 0 || len > capacity ? 0 : len);
    std::free(ptr);
    auto* out = static_cast<uint8_t*>(std::malloc(reply.empty() ? 1 : reply.size()));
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
    return Runtime::instance().encodeHandle(object, handler_channel);
}

CORE_EXPORT void* core_handle_decode(intptr_t handle)
{
    return Runtime::instance().decodeHandle(handle);
}

CORE_EXPORT void core_handle_drop(intptr_t handle)
{
    Runtime::instance().dropHandle(handle);
}

CORE_EXPORT void core_deliver_callback_output(int32_t call_id, uint8_t* ptr, int32_t capacity,
                                              int32_t len)
{
    Runtime::instance().deliverCallbackOutput(call_id, ptr, len < 0 || len > capacity ? 0 : len);
    std::free(ptr);
}
