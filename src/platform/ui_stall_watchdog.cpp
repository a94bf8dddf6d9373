/*
 * Detects when the interface thread stops answering and records where it is stuck. A timer on that
 * thread keeps stamping the time of its last beat, while a second thread compares the stamp with
 * the clock. Once the gap reaches the threshold, the second thread signals the interface thread,
 * whose handler records its own stack for the log. When the timer fires again, it measures the
 * whole gap and passes it to onStallEnded with the first stack kept. Construct the watchdog on the
 * thread to be watched, since the constructor records the calling thread.
 */
#include "platform/ui_stall_watchdog.h"

#include "platform/logger.h"
#include "platform/stack_trace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxFrames = 64;
constexpr int kHeartbeatMs = 20;

// Filled by the signal handler on the stalled thread; read by the watchdog thread.
void* g_frames[kMaxFrames];
std::atomic<int> g_frameCount{0};
std::atomic<bool> g_captured{false};
std::atomic<bool> g_handlerInstalled{false};
int g_signal = 0;

void captureOnThisThread(int)
{
    // The handler can interrupt code between a failed call and its errno check, so errno must come
    // out unchanged.
    const int saved = errno;
    g_frameCount.store(::backtrace(g_frames, kMaxFrames), std::memory_order_relaxed);
    // The release store publishes the frames and the count; captureUiStack reads them only after
    // its acquire load sees true.
    g_captured.store(true, std::memory_order_release);
    errno = saved;
}

// A real-time signal nobody else in the process handles; none when all are taken.
bool installCaptureHandler()
{
    if (g_handlerInstalled.load())
        return true;
    // backtrace() loads its unwinder on first use; that must not happen inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    for (int candidate = SIGRTMAX - 1; candidate > SIGRTMIN + 2; --candidate) {
        struct sigaction old {};
        if (sigaction(candidate, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = captureOnThisThread;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(candidate, &action, nullptr) != 0)
            continue;
        // Set before the flag, because captureUiStack checks the flag and then uses the signal
        // number.
        g_signal = candidate;
        g_handlerInstalled.store(true);
        return true;
    }
    return false;
}

} // namespace

struct UiStallWatchdog::Private {
    int thresholdMs = 0;
    pthread_t uiThread{};
    std::atomic<Clock::rep> lastBeat{0};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
    // Written by the watchdog thread, read on the interface thread when the stall ends.
    std::mutex stackMutex;
    QString firstStack;

    // Returns an empty trace when no handler is installed, the signal cannot be sent, or no
    // capture arrives within about 100 ms.
    StackTrace captureUiStack()
    {
        if (!g_handlerInstalled.load())
            return {};
        g_captured.store(false);
        if (pthread_kill(uiThread, g_signal) != 0)
            return {};
        for (int i = 0; i < 100 && !g_captured.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!g_captured.load(std::memory_order_acquire))
            return {};
        // Skip the handler and the signal trampoline.
        const int count = g_frameCount.load(std::memory_order_relaxed);
        return count > 2 ? StackTrace::fromFrames(g_frames + 2, count - 2) : StackTrace();
    }

    void run()
    {
        Clock::rep reportedBeat = -1;
        int nextReportMs = thresholdMs;
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(kHeartbeatMs));
            if (stopping)
                break;
            const Clock::rep beat = lastBeat.load();
            const auto stalledMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Clock::now() - Clock::time_point(Clock::duration(beat)))
                                       .count();
            // A new beat means the last reported stall is over, so the next one is reported from
            // the threshold again.
            if (beat != reportedBeat)
                nextReportMs = thresholdMs;
            if (stalledMs < nextReportMs)
                continue;
            reportedBeat = beat;
            // Doubling thins out the reports of one long stall: after a report at 300 ms, the next
            // comes at 600 ms or later.
            nextReportMs = int(stalledMs) * 2;
            // Capturing can take a while, and the destructor needs this mutex to set the stop
            // flag. The loop condition rechecks that flag after relocking, so a wake-up missed
            // here does no harm.
            lock.unlock();
            const StackTrace stack = captureUiStack();
            {
                std::lock_guard stackLock(stackMutex);
                if (firstStack.isEmpty())
                    firstStack = stack.toString();
            }
            appLog().warning(QStringLiteral("[UiStallWatchdog] the interface thread has not "
                                            "answered for %1 ms")
                                 .arg(stalledMs),
                             stack.isEmpty() ? std::optional<StackTrace>() : stack);
            lock.lock();
        }
    }
};

UiStallWatchdog::UiStallWatchdog(int thresholdMs, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()), m_heartbeat(new QTimer(this))
{
    d->thresholdMs = thresholdMs;
    d->uiThread = pthread_self();
    // Set before the thread starts; a stamp of zero would count as a stall dating from the clock's
    // epoch.
    d->lastBeat = Clock::now().time_since_epoch().count();
    installCaptureHandler();
    m_heartbeat->setInterval(kHeartbeatMs);
    connect(m_heartbeat, &QTimer::timeout, this, [this] {
        const Clock::time_point now = Clock::now();
        const Clock::time_point before(Clock::duration(d->lastBeat.exchange(
            now.time_since_epoch().count())));
        const auto gapMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - before).count();
        if (gapMs < d->thresholdMs)
            return;
        QString stack;
        {
            std::lock_guard stackLock(d->stackMutex);
            // Taking the stack also empties it, so the next stall can store its own.
            stack = std::exchange(d->firstStack, QString());
        }
        appLog().warning(
            QStringLiteral("[UiStallWatchdog] the interface thread stalled for %1 ms").arg(gapMs));
        if (onStallEnded)
            onStallEnded(int(gapMs), stack);
    });
    m_heartbeat->start();
    d->thread = std::thread([this] { d->run(); });
}

UiStallWatchdog::~UiStallWatchdog()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    // run() uses the private data, so the thread must end before that is destroyed.
    d->thread.join();
}

void UiStallWatchdog::startForApplication()
{
    auto* app = QCoreApplication::instance();
    static bool started = false;
    // A call made before the application object exists leaves the flag unset, so a later call can
    // still start the watchdog.
    if (!app || started)
        return;
    started = true;
    new UiStallWatchdog(kDefaultThresholdMs, app);
}
