#pragma once

#include "core_generated.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corelib {

using PostMessageFn = bool (*)(int64_t channel, const uint8_t* data, intptr_t length);

// The core's runtime: the application's message-posting function, the worker threads that run
// asynchronous calls, the registry of application objects (callback adapters) and the callbacks
// in flight. It knows the services only through the generated interface. Calls that wait on a
// peer across the network run on workers of their own (kNetworkWorkers), and so does PDF
// typesetting (kTypesettingWorkers), so a slow peer or a long typesetting never holds the workers
// note calls need.
class Runtime {
public:
    static constexpr size_t kNetworkWorkers = 2;
    // One typesetting at a time: each one may take a gigabyte and every core of the machine.
    static constexpr size_t kTypesettingWorkers = 1;
    // Whether a call waits on a peer across the network (deploy and sharing calls).
    static bool waitsOnNetwork(const FunctionInfo& function);
    // Whether a call runs an outside typesetter (PDF export).
    static bool typesets(const FunctionInfo& function);

    Runtime();
    // Shuts down: stops the workers and releases the services.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The services calls run against; calls before this answer an error.
    void setServices(std::shared_ptr<CoreServices> services);

    void setPostMessage(PostMessageFn post);
    bool post(int64_t channel, const std::vector<uint8_t>& message);

    // Runs an asynchronous call on a worker and posts its reply to the channel; takes `args`
    // (freed with std::free).
    void dispatchAsync(int32_t funcId, int64_t channel, uint8_t* args, int32_t length);
    // Runs a synchronous call on the calling thread and returns its reply.
    std::vector<uint8_t> dispatchSync(int32_t funcId, const uint8_t* args, int32_t length);

    intptr_t encodeHandle(void* object, int64_t handlerChannel);
    void* decodeHandle(intptr_t handle);
    void dropHandle(intptr_t handle);

    // Calls the application function registered under `callback` with one text and waits for
    // its answer. A failure of the application function is a CallError with its text.
    std::optional<std::string> invokeCallback(CallbackRef callback, const std::string& argument);
    // Tells the application that the core no longer needs the callback.
    void releaseCallback(CallbackRef callback);
    void deliverCallbackOutput(int32_t callId, const uint8_t* data, int32_t length);

    // Lets queued calls finish, stops the workers and releases the services (the store closes
    // once the last call still running ends). Every later call answers a panic. Idempotent.
    void shutdown();
    bool isShutDown() const;

private:
    struct Job {
        int32_t funcId;
        int64_t channel;
        uint8_t* args;
        int32_t length;
        std::shared_ptr<CoreServices> services;
    };

    // A queue with workers of its own, made at its first call.
    struct Lane {
        size_t workerCount;
        std::deque<Job> jobs;
        std::vector<std::thread> workers;
        std::condition_variable wake;
    };

    void workerLoop();
    bool takeJob(Job& job);
    void ensureWorkers();
    void laneWorkerLoop(Lane& lane);
    void run(Job& job);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_workers;
    // Written under m_mutex; read without it by workers looking for work before they sleep.
    std::atomic<bool> m_stopping{false};
    std::atomic<size_t> m_queued{0};
    std::atomic<size_t> m_spinning{0};
    std::shared_ptr<CoreServices> m_services;
    // The network calls' and the typesetting's queues and workers, under m_mutex.
    Lane m_network{kNetworkWorkers, {}, {}, {}};
    Lane m_typesetting{kTypesettingWorkers, {}, {}, {}};

    std::atomic<PostMessageFn> m_post{nullptr};

    std::mutex m_handleMutex;
    struct Handle {
        void* object;
        int64_t channel;
    };
    std::map<intptr_t, Handle> m_handles;
    intptr_t m_nextHandle = 1;

    std::mutex m_callbackMutex;
    std::condition_variable m_callbackDone;
    std::map<int32_t, std::optional<std::vector<uint8_t>>> m_callbackReplies;
    int32_t m_nextCallId = 1;
    // Set under m_callbackMutex: waiting callbacks give up.
    bool m_callbacksClosed = false;
};

} // namespace corelib
