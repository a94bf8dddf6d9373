/*
 * Carries calls from the application to the services and answers back. An asynchronous call is
 * queued under m_mutex with its own reference to the services, taken by a general worker or a lane
 * worker, run, and posted to its channel; a synchronous one runs on the caller's thread. A
 * callback goes the other way: invokeCallback posts a message and sleeps until
 * deliverCallbackOutput, on another thread, fills its reply slot. Three mutexes guard queues,
 * handles and reply slots separately, and none is held while a message is posted. Shutdown stops
 * the queues first, then the callbacks, then joins the workers.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corelib {

namespace {

// How long a worker that just finished a call keeps looking for the next one before it sleeps.
// A caller awaiting one reply at a time sends its next call within a few microseconds of the
// reply; finding it here saves the caller waking a sleeping thread and the call the wake-up time.
constexpr auto kLookForWork = std::chrono::microseconds(50);

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

const char kShutDownMessage[] = "the core library has shut down";

} // namespace

Runtime::Runtime() = default;

Runtime::~Runtime()
{
    shutdown();
}

void Runtime::setServices(std::shared_ptr<CoreServices> services)
{
    std::lock_guard lock(m_mutex);
    m_services = std::move(services);
}

void Runtime::setPostMessage(PostMessageFn post)
{
    m_post.store(post);
}

// False when no function is set or the function itself refuses; a caller that needs delivery, such
// as invokeCallback, has to check it. The pointer is loaded once, so the one tested is the one
// called even if setPostMessage runs in between.
bool Runtime::post(int64_t channel, const std::vector<uint8_t>& message)
{
    const PostMessageFn post = m_post.load();
    return post && post(channel, message.data(), intptr_t(message.size()));
}

// Called with m_mutex held. The first call makes all the threads: a machine reporting 1 processor,
// or 0 for unknown, gets 2, and one reporting 16 gets 4.
void Runtime::ensureWorkers()
{
    if (!m_workers.empty())
        return;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

bool Runtime::takeJob(Job& job)
{
    auto popFront = [&] {
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_queued.fetch_sub(1);
    };
    // Look for work without sleeping first. The count of spinning workers tells callers they
    // need not wake anyone; a worker that stops looking re-checks the queue under the lock
    // before it sleeps, so no call is left behind.
    m_spinning.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kLookForWork;
    for (unsigned i = 0;; ++i) {
        // The counter is a hint read without the lock, so idle looks do not contend for m_mutex.
        // Another worker may take the job first, hence the second check under the lock.
        if (m_queued.load() > 0) {
            std::lock_guard lock(m_mutex);
            if (!m_jobs.empty()) {
                m_spinning.fetch_sub(1);
                popFront();
                return true;
            }
        }
        if (m_stopping.load())
            break;
        // Spin briefly, then yield between looks so a busy machine's other threads (the
        // interface thread among them) get the processor.
        if (i < 128) {
            relax();
            continue;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::yield();
    }
    m_spinning.fetch_sub(1);

    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stopping.load() || !m_jobs.empty(); });
    // Calls queued before the shutdown still run and answer.
    if (m_jobs.empty())
        return false;
    popFront();
    return true;
}

bool Runtime::waitsOnNetwork(const FunctionInfo& function)
{
    static constexpr std::string_view kNames[] = {"deployValidate", "deployListRemoteSites",
                                                  "tivaraShareDelete", "tivaraShareGet",
                                                  "tivaraSharePost"};
    return std::find(std::begin(kNames), std::end(kNames), function.name) != std::end(kNames);
}

bool Runtime::typesets(const FunctionInfo& function)
{
    return std::string_view(function.name) == "compileTypstToPdfV2";
}

void Runtime::run(Job& job)
{
    std::vector<uint8_t> reply =
        dispatchCall(*job.services, job.funcId, job.args, size_t(std::max(job.length, 0)));
    std::free(job.args);
    // workerLoop reuses one Job, so without this an idle worker would hold the services until its
    // next call. It also comes before the post, so this call no longer holds them when the
    // application hears the answer.
    job.services.reset();
    post(job.channel, reply);
}

void Runtime::workerLoop()
{
    Job job;
    while (takeJob(job))
        run(job);
}

void Runtime::laneWorkerLoop(Lane& lane)
{
    while (true) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            lane.wake.wait(lock, [&] { return m_stopping.load() || !lane.jobs.empty(); });
            if (lane.jobs.empty())
                return;
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        // A call not begun by the shutdown is not begun at all: quitting waits for no network
        // and no typesetter.
        if (m_stopping.load()) {
            std::free(job.args);
            post(job.channel, panicReply(kShutDownMessage));
            continue;
        }
        run(job);
    }
}

void Runtime::dispatchAsync(int32_t funcId, int64_t channel, uint8_t* args, int32_t length)
{
    // Answers an error in place of the call. `args` belongs to this function from entry, so a
    // refused call frees it here and an accepted one leaves that to the worker.
    auto refuse = [&](const std::string& message) {
        std::free(args);
        post(channel, panicReply(message));
    };
    const FunctionInfo* function = findFunction(funcId);
    if (!function)
        return refuse("unknown function id " + std::to_string(funcId));
    if (function->mode == CallMode::Sync)
        return refuse(std::string(function->name) + " is synchronous and cannot be called asynchronously");
    enum { Queued, QueuedInLane, ShutDown, NoServices } outcome;
    size_t queued = 0;
    Lane* lane = waitsOnNetwork(*function) ? &m_network
                 : typesets(*function)     ? &m_typesetting
                                           : nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping.load()) {
            outcome = ShutDown;
        } else if (!m_services) {
            outcome = NoServices;
        } else if (lane) {
            // Threads start at the lane's first call: two for the network, one for typesetting.
            // Later calls find the count reached.
            while (lane->workers.size() < lane->workerCount)
                lane->workers.emplace_back([this, lane] { laneWorkerLoop(*lane); });
            lane->jobs.push_back({funcId, channel, args, length, m_services});
            outcome = QueuedInLane;
        } else {
            ensureWorkers();
            m_jobs.push_back({funcId, channel, args, length, m_services});
            // Counts this call too. With one worker looking, the first call gives 1 and wakes
            // nobody, since 1 < 1 is false; a second before the first is taken gives 2 and wakes a
            // sleeper.
            queued = m_queued.fetch_add(1) + 1;
            outcome = Queued;
        }
    }
    if (outcome == ShutDown)
        return refuse(kShutDownMessage);
    if (outcome == NoServices)
        return refuse("the core library has no services");
    if (outcome == QueuedInLane) {
        lane->wake.notify_one();
        return;
    }
    // Wake a sleeping worker only when the workers looking for work cannot take every call.
    if (m_spinning.load() < queued)
        m_wake.notify_one();
}

// Does not free `args`, unlike dispatchAsync. The services are copied under the lock and used
// outside it, so a long call does not hold m_mutex and shutdown may run meanwhile; the copy keeps
// them alive until the reply is made.
std::vector<uint8_t> Runtime::dispatchSync(int32_t funcId, const uint8_t* args, int32_t length)
{
    const FunctionInfo* function = findFunction(funcId);
    if (!function)
        return panicReply("unknown function id " + std::to_string(funcId));
    if (function->mode != CallMode::Sync)
        return panicReply(std::string(function->name) + " is asynchronous and cannot be called synchronously");
    std::shared_ptr<CoreServices> services;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping.load())
            return panicReply(kShutDownMessage);
        services = m_services;
    }
    if (!services)
        return panicReply("the core library has no services");
    return dispatchCall(*services, funcId, args, size_t(std::max(length, 0)));
}

// Handles count up from 1 and are not reused, so 0 is not a valid one and a stale handle finds
// nothing rather than a newer object. The registry stores the bare pointer and does not own the
// object.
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

// Blocks the calling thread until the application answers, so the answer must come in on another
// thread. Each call gets its own id, so several callbacks may wait at once on the shared
// m_callbackDone.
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
        if (m_callbacksClosed)
            throw CallError("the core is shutting down");
        callId = m_nextCallId++;
        // The empty slot has to exist before the message is posted: deliverCallbackOutput drops
        // answers for ids it does not find, and a fast one would leave this thread waiting.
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
        auto it = m_callbackReplies.find(callId);
        // The iterator outlasts the wait because std::map keeps it valid while other calls add and
        // erase their own entries. If an answer and the shutdown both arrive, the answer is used.
        m_callbackDone.wait(lock, [&] { return it->second.has_value() || m_callbacksClosed; });
        if (!it->second) {
            m_callbackReplies.erase(it);
            throw CallError("the core is shutting down");
        }
        answer = std::move(*it->second);
        m_callbackReplies.erase(it);
    }
    try {
        WireReader r(answer.data(), answer.size());
        if (r.readU8() == 0) {
            auto result = wireRead<std::optional<std::string>>(r);
            r.expectEnd();
            return result;
        }
        std::string failure = r.readText();
        throw CallError(failure);
    } catch (const WireError& e) {
        throw CallError(std::string("the application's callback answer is malformed: ") + e.what());
    }
}

// An unknown handle is ignored, and so is a failed post. The registry entry stays; dropHandle
// removes it.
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
        // Unknown, or answered already: the first answer stands.
        if (it == m_callbackReplies.end() || it->second)
            return;
        // Null or empty data is stored as an empty vector, which still counts as an answer, so the
        // waiting call wakes.
        it->second = data && length > 0 ? std::vector<uint8_t>(data, data + length)
                                        : std::vector<uint8_t>();
    }
    m_callbackDone.notify_all();
}

bool Runtime::isShutDown() const
{
    return m_stopping.load();
}

void Runtime::shutdown()
{
    std::vector<std::thread> workers;
    std::shared_ptr<CoreServices> services;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping.load())
            return;
        // Set under m_mutex so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up below.
        m_stopping.store(true);
        // The threads are moved out so they can be joined without m_mutex, which a worker needs in
        // order to finish.
        workers = std::move(m_workers);
        for (Lane* lane : {&m_network, &m_typesetting}) {
            for (std::thread& t : lane->workers)
                workers.push_back(std::move(t));
            lane->workers.clear();
        }
        services = std::move(m_services);
    }
    m_wake.notify_all();
    m_network.wake.notify_all();
    m_typesetting.wake.notify_all();
    {
        std::lock_guard lock(m_callbackMutex);
        // Comes before the joins: a worker waiting in invokeCallback would otherwise hold up its
        // join until the application answered.
        m_callbacksClosed = true;
    }
    m_callbackDone.notify_all();
    for (auto& t : workers) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach(); // shut down from inside a call: this worker ends when the call returns
        else if (t.joinable())
            t.join();
    }
    // The services close here, or when the last synchronous call still running ends.
    services.reset();
}

} // namespace corelib
