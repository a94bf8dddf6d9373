/*
 * Plays the part of the core for the wire layer, which looks up each entry point by name through
 * resolver(). A caller gets a buffer from bufferNew, fills it and passes it to a dispatch
 * function, which copies the bytes into a static list and frees the buffer. Synchronous calls are
 * answered with whatever syncReply holds at that moment, so it has to be set first; asynchronous
 * ones are only recorded, and a test that wants a reply must post it to the recorded channel.
 */
#pragma once

// A core library made of plain functions, for tests that must see the exact bytes the
// application sends or inject replies the real core never gives.

#include "core_bridge/core_lib_wire.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

struct FakeCore {
    // One recorded call. The channel is 0 for a synchronous call, which has no channel to answer
    // on.
    struct Dispatch {
        int32_t funcId;
        int64_t channel;
        QByteArray args;
        int32_t capacity;
    };
    static inline QList<Dispatch> dispatches;
    static inline QByteArray syncReply;
    static inline QList<QPair<int32_t, QByteArray>> callbackOutputs;
    static inline std::map<intptr_t, void*> handles;
    // Handles in the order they were dropped; they stay listed here after leaving the map.
    static inline QList<intptr_t> dropped;
    static inline intptr_t nextHandle = 100;
    // Write buffers made by core_buffer_new and not yet freed by the core.
    static inline int liveBuffers = 0;

    // Clears the records but leaves nextHandle running, so a handle from an earlier test never
    // equals a new one. The buffer count restarts at zero without anything being freed, so a
    // buffer still held across a reset would take it below zero later.
    static void reset()
    {
        dispatches.clear();
        syncReply.clear();
        callbackOutputs.clear();
        handles.clear();
        dropped.clear();
        liveBuffers = 0;
    }

    static uint8_t* bufferNew(int32_t capacity)
    {
        ++liveBuffers;
        return static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    }
    static void bufferFree(uint8_t* p)
    {
        --liveBuffers;
        std::free(p);
    }
    // A new size of 0 is the request to free the buffer. Any other size leaves liveBuffers alone,
    // because one buffer merely takes the place of another.
    static uint8_t* bufferResize(uint8_t* p, int32_t, int32_t n)
    {
        if (n == 0) {
            bufferFree(p);
            return nullptr;
        }
        return static_cast<uint8_t*>(std::realloc(p, size_t(n)));
    }
    static void dispatchAsync(int32_t id, int64_t channel, uint8_t* p, int32_t cap, int32_t len)
    {
        // The bytes are copied before the buffer is freed, and only the len bytes written, not the
        // whole capacity.
        dispatches.append({id, channel, QByteArray(reinterpret_cast<char*>(p), len), cap});
        bufferFree(p);
    }
    static CoreSyncReply dispatchSync(int32_t id, uint8_t* p, int32_t cap, int32_t len)
    {
        dispatches.append({id, 0, QByteArray(reinterpret_cast<char*>(p), len), cap});
        bufferFree(p);
        // The extra byte keeps the request above zero for an empty reply, for which malloc might
        // return null.
        auto* out = static_cast<uint8_t*>(std::malloc(size_t(syncReply.size()) + 1));
        std::memcpy(out, syncReply.constData(), size_t(syncReply.size()));
        return {out, int32_t(syncReply.size())};
    }
    static void freeSyncReply(CoreSyncReply r) { std::free(r.ptr); }
    static intptr_t handleEncode(void* object, int64_t)
    {
        handles[nextHandle] = object;
        return nextHandle++;
    }
    // Checks before indexing, because operator[] on a map would add an entry for an unknown
    // handle.
    static void* handleDecode(intptr_t h) { return handles.count(h) ? handles[h] : nullptr; }
    static void handleDrop(intptr_t h)
    {
        dropped.append(h);
        handles.erase(h);
    }
    static void deliverCallbackOutput(int32_t callId, uint8_t* p, int32_t, int32_t len)
    {
        callbackOutputs.append({callId, QByteArray(reinterpret_cast<char*>(p), len)});
        bufferFree(p);
    }
    static int32_t contentHash() { return 0; }

    static CoreLibWire::Resolver resolver()
    {
        return [](const char* name) -> void* {
            const std::string n = name;
            if (n == "core_buffer_new") return reinterpret_cast<void*>(&bufferNew);
            if (n == "core_buffer_resize") return reinterpret_cast<void*>(&bufferResize);
            if (n == "core_dispatch_async") return reinterpret_cast<void*>(&dispatchAsync);
            if (n == "core_dispatch_sync") return reinterpret_cast<void*>(&dispatchSync);
            if (n == "core_free_sync_reply") return reinterpret_cast<void*>(&freeSyncReply);
            if (n == "core_handle_encode") return reinterpret_cast<void*>(&handleEncode);
            if (n == "core_handle_decode") return reinterpret_cast<void*>(&handleDecode);
            if (n == "core_handle_drop") return reinterpret_cast<void*>(&handleDrop);
            if (n == "core_deliver_callback_output") return reinterpret_cast<void*>(&deliverCallbackOutput);
            if (n == "core_content_hash") return reinterpret_cast<void*>(&contentHash);
            // A name that is not listed resolves to null, as it would in a library without that
            // symbol.
            return nullptr;
        };
    }
};

// Takes ints so that characters and values up to 255 can share one list without narrowing errors;
// each value keeps its low eight bits.
inline QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(uint8_t(v)));
    return out;
}
