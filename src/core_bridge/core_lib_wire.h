#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The core's reply record of a synchronous call.
struct CoreSyncReply {
    uint8_t* ptr;
    int32_t len;
};

using CorePostMessageFn = bool (*)(int64_t channel, const uint8_t* data, intptr_t length);

// The native entry points of the core library, each resolved by name the first time it is used.
// A test can build one from plain function pointers (a fake core) with fromResolver().
class CoreLibWire {
public:
    // Resolves a symbol by name; returns null when it is missing.
    using Resolver = std::function<void*(const char* name)>;
    explicit CoreLibWire(Resolver resolver) : m_resolve(std::move(resolver)) {}

    int32_t contentHash();
    void storePostMessage(CorePostMessageFn post);
    intptr_t initRuntimeApi(void* data);
    void (*createShutdownCallback())(void*);
    uint8_t* bufferNew(int32_t capacity);
    uint8_t* bufferResize(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity);
    void dispatchAsync(int32_t funcId, int64_t replyChannel, uint8_t* ptr, int32_t capacity,
                       int32_t length);
    CoreSyncReply dispatchSync(int32_t funcId, uint8_t* ptr, int32_t capacity, int32_t length);
    void freeSyncReply(CoreSyncReply reply);
    intptr_t handleEncode(void* object, int64_t handlerChannel);
    void* handleDecode(intptr_t handle);
    void handleDrop(intptr_t handle);
    void deliverCallbackOutput(int32_t callId, uint8_t* ptr, int32_t capacity, int32_t length);

    // Thrown when a symbol cannot be found; carries the loader's text.
    struct SymbolMissing {
        QString loaderError;
    };

private:
    template <typename Fn>
    Fn resolve(Fn& slot, const char* name);

    Resolver m_resolve;
    int32_t (*m_contentHash)() = nullptr;
    void (*m_storePostMessage)(CorePostMessageFn) = nullptr;
    intptr_t (*m_initRuntimeApi)(void*) = nullptr;
    void (*(*m_createShutdownCallback)())(void*) = nullptr;
    uint8_t* (*m_bufferNew)(int32_t) = nullptr;
    uint8_t* (*m_bufferResize)(uint8_t*, int32_t, int32_t) = nullptr;
    void (*m_dispatchAsync)(int32_t, int64_t, uint8_t*, int32_t, int32_t) = nullptr;
    CoreSyncReply (*m_dispatchSync)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*m_freeSyncReply)(CoreSyncReply) = nullptr;
    intptr_t (*m_handleEncode)(void*, int64_t) = nullptr;
    void* (*m_handleDecode)(intptr_t) = nullptr;
    void (*m_handleDrop)(intptr_t) = nullptr;
    void (*m_deliverCallbackOutput)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
};
