#include "core_bridge/core_lib_wire.h"

#include <atomic>

template <typename Fn>
Fn CoreLibWire::resolve(Fn& slot, const char* name)
{
    // Synchronous calls also come from the editor's analysis worker: two threads may look an
    // entry point up at once, and find the same address.
    std::atomic_ref<Fn> shared(slot);
    Fn fn = shared.load(std::memory_order_acquire);
    if (!fn) {
        fn = reinterpret_cast<Fn>(m_resolve(name));
        if (!fn)
            throw SymbolMissing{QStringLiteral("Failed to lookup symbol '%1'").arg(QLatin1String(name))};
        shared.store(fn, std::memory_order_release);
    }
    return fn;
}

namespace {
// Runs a call of an entry point that takes over the buffer. When the entry point is missing the
// buffer has nobody to take it: it goes back to the core's allocator (resizing to zero frees it).
template <typename Call>
auto takingBuffer(CoreLibWire& wire, uint8_t* ptr, int32_t capacity, Call call)
{
    try {
        return call();
    } catch (const CoreLibWire::SymbolMissing&) {
        try {
            wire.bufferResize(ptr, capacity, 0);
        } catch (const CoreLibWire::SymbolMissing&) {
        }
        throw;
    }
}
} // namespace

int32_t CoreLibWire::contentHash()
{
    return resolve(m_contentHash, "core_content_hash")();
}

void CoreLibWire::storePostMessage(CorePostMessageFn post)
{
    resolve(m_storePostMessage, "core_store_post_message")(post);
}

intptr_t CoreLibWire::initRuntimeApi(void* data)
{
    return resolve(m_initRuntimeApi, "core_init_runtime_api")(data);
}

void (*CoreLibWire::createShutdownCallback())(void*)
{
    return resolve(m_createShutdownCallback, "core_create_shutdown_callback")();
}

uint8_t* CoreLibWire::bufferNew(int32_t capacity)
{
    return resolve(m_bufferNew, "core_buffer_new")(capacity);
}

uint8_t* CoreLibWire::bufferResize(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity)
{
    return resolve(m_bufferResize, "core_buffer_resize")(ptr, oldCapacity, newCapacity);
}

void CoreLibWire::dispatchAsync(int32_t funcId, int64_t replyChannel, uint8_t* ptr,
                                int32_t capacity, int32_t length)
{
    takingBuffer(*this, ptr, capacity, [&] {
        resolve(m_dispatchAsync, "core_dispatch_async")(funcId, replyChannel, ptr, capacity, length);
    });
}

CoreSyncReply CoreLibWire::dispatchSync(int32_t funcId, uint8_t* ptr, int32_t capacity,
                                        int32_t length)
{
    return takingBuffer(*this, ptr, capacity, [&] {
        return resolve(m_dispatchSync, "core_dispatch_sync")(funcId, ptr, capacity, length);
    });
}

void CoreLibWire::freeSyncReply(CoreSyncReply reply)
{
    resolve(m_freeSyncReply, "core_free_sync_reply")(reply);
}

intptr_t CoreLibWire::handleEncode(void* object, int64_t handlerChannel)
{
    return resolve(m_handleEncode, "core_handle_encode")(object, handlerChannel);
}

void* CoreLibWire::handleDecode(intptr_t handle)
{
    return resolve(m_handleDecode, "core_handle_decode")(handle);
}

void CoreLibWire::handleDrop(intptr_t handle)
{
    resolve(m_handleDrop, "core_handle_drop")(handle);
}

void CoreLibWire::deliverCallbackOutput(int32_t callId, uint8_t* ptr, int32_t capacity,
                                        int32_t length)
{
    takingBuffer(*this, ptr, capacity, [&] {
        resolve(m_deliverCallbackOutput, "core_deliver_callback_output")(callId, ptr, capacity,
                                                                         length);
    });
}
