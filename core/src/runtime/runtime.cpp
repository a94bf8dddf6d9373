#include "runtime/runtime.h"

#include "services/stand_in_services.h"

#include <algorithm>
#include <cstdlib>

namespace corelib {

Runtime& Runtime::instance()
{
    static Runtime* runtime = new Runtime; // lives for the process; its threads may outlive main
    return *runtime;
}

Runtime::Runtime() : m_services(std::make_unique<StandInServices>()) {}

CoreServices& Runtime::services()
{
    return *m_services;
}

void Runtime::setServices(std::unique_ptr<CoreServices> services)
{
    m_services = std::move(services);
}

void Runtime::setPostMessage(PostMessageFn post)
{
    std::lock_guard lock(m_mutex);
    m_post = post;
}

bool Runtime::post(int64_t channel, const std::vector<uint8_t>& message)
{
    PostMessageFn post;
    {
        std::lock_guard lock(m_mutex);
        post = m_post;
    }
    return post && post(channel, message.data(), intptr_t(message.size()));
}

void Runtime::ensureWorkers()
{
    if (!m_workers.empty())
        return;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

void Runtime::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void Runtime::dispatchAsync(int32_t funcId, int64_t channel, uint8_t* args, int32_t length)
{
    auto job = [this, funcId, channel, args, length] {
        std::vector<uint8_t> reply =
            findFunction(funcId)
                ? dispatchCall(services(), funcId, args, size_t(std::max(length, 0)))
                : panicReply("unknown function id " + std::to_string(funcId));
        std::free(args);
        post(channel, reply);
    };
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            std::free(args);
            const auto reply = panicReply("the core library has shut down");
            if (m_post)
                m_post(channel, reply.data(), intptr_t(reply.size()));
            return;
        }
        ensureWorkers();
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

std::vector<uint8_t> Runtime::dispatchSync(int32_t funcId, const uint8_t* args, int32_t length)
{
    if (!findFunction(funcId))
        return panicReply("unknown function id " + std::to_string(funcId));
    return dispatchCall(services(), funcId, args, size_t(std::max(length, 0)));
}

intptr_t Runtime::encodeHandle(void* object, int64_t handlerChannel)
{
    std::lock_guard lock(m_handleMutex);
    const intptr_t handle = m_nextHandle++;
    m_handles[handle] = {object, handlerChannel};
    return handle;
}

void* Runtime::decodeHandle(intptr_t handle)
{
    std::lock_guard lock(m_handleMutex);
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : it->second.object;
}

void Runtime::dropHandle(intptr_t handle)
{
    std::lock_guard lock(m_handleMutex);
    m_handles.erase(handle);
}

// Handler-channel messages are lists: u32 count, then elements tagged 0 (i64) or 1 (text).
static void writeNumberElement(WireWriter& w, int64_t value)
{
    w.writeU8(0);
    w.writeI64(value);
}

std::optional<std::string> Runtime::invokeCallback(CallbackRef callback, const std::string& argument)
{
    int64_t channel;
    {
        std::lock_guard lock(m_handleMutex);
        auto it = m_handles.find(intptr_t(callback.handle));
        if (it == m_handles.end())
            throw CallError("the callback is no longer registered");
        channel = it->second.channel;
    }
    int32_t callId;
    {
        std::lock_guard lock(m_callbackMutex);
        callId = m_nextCallId++;
        m_callbackReplies[callId] = std::nullopt;
    }
    WireWriter w;
    w.writeU32(4);
    writeNumberElement(w, 2);
    writeNumberElement(w, callback.handle);
    writeNumberElement(w, callId);
    w.writeU8(1);
    w.writeText(argument);
    if (!post(channel, w.bytes())) {
        std::lock_guard lock(m_callbackMutex);
        m_callbackReplies.erase(callId);
        throw CallError("the application did not accept the callback message");
    }
    std::vector<uint8_t> answer;
    {
        std::unique_lock lock(m_callbackMutex);
        m_callbackDone.wait(lock, [&] { return m_callbackReplies[callId].has_value() || m_stopping; });
        if (!m_callbackReplies[callId])
            throw CallError("the core is shutting down");
        answer = std::move(*m_callbackReplies[callId]);
        m_callbackReplies.erase(callId);
    }
    WireReader r(answer.data(), answer.size());
    if (r.readU8() == 0)
        return wireRead<std::optional<std::string>>(r);
    throw CallError(r.readText());
}

void Runtime::releaseCallback(CallbackRef callback)
{
    int64_t channel;
    {
        std::lock_guard lock(m_handleMutex);
        auto it = m_handles.find(intptr_t(callback.handle));
        if (it == m_handles.end())
            return;
        channel = it->second.channel;
    }
    WireWriter w;
    w.writeU32(2);
    writeNumberElement(w, 0);
    writeNumberElement(w, callback.handle);
    post(channel, w.bytes());
}

void Runtime::deliverCallbackOutput(int32_t callId, const uint8_t* data, int32_t length)
{
    {
        std::lock_guard lock(m_callbackMutex);
        auto it = m_callbackReplies.find(callId);
        if (it == m_callbackReplies.end())
            return;
        it->second = std::vector<uint8_t>(data, data + std::max(length, 0));
    }
    m_callbackDone.notify_all();
}

void Runtime::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_all();
    {
        std::lock_guard lock(m_callbackMutex);
    }
    m_callbackDone.notify_all();
    for (auto& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
    if (auto* standIn = dynamic_cast<StandInServices*>(m_services.get()))
        standIn->close();
}

} // namespace corelib
