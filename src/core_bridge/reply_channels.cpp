#include "core_bridge/reply_channels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>

namespace {

std::atomic<ReplyChannels*> g_instance{nullptr};

const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

// The core's threads wake the interface thread through an eventfd its event loop polls: a
// reply then costs one write and one read, and none of the posted-event queue's locking,
// allocations and extra wake-ups. Without eventfd, a posted event does the same job.
ReplyChannels::ReplyChannels()
{
#ifdef Q_OS_LINUX
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] {
            uint64_t count;
            while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
            }
            deliverQueued();
        });
    }
#endif
    g_instance.store(this);
}

// Process-wide, not in the container: the core library keeps the channel ids it was handed and
// replies on its own threads through a plain function pointer, possibly after a container is
// gone; one table per process keeps such a late reply harmless.
ReplyChannels& ReplyChannels::instance()
{
    static ReplyChannels* channels = new ReplyChannels; // lives for the process
    return *channels;
}

int64_t ReplyChannels::open(Handler handler)
{
    const int64_t channel = m_next++;
    m_handlers.emplace(channel, Entry{std::move(handler), false});
    return channel;
}

int64_t ReplyChannels::openOnce(Handler handler)
{
    const int64_t channel = m_next++;
    m_handlers.emplace(channel, Entry{std::move(handler), true});
    return channel;
}

void ReplyChannels::close(int64_t channel)
{
    m_handlers.erase(channel);
}

bool ReplyChannels::postFromAnyThread(int64_t channel, const uint8_t* data, intptr_t length)
{
    ReplyChannels* self = g_instance.load();
    if (!self || length < 0 || (length > 0 && !data))
        return false;
    self->enqueue(channel, QByteArray(reinterpret_cast<const char*>(data), qsizetype(length)));
    return true;
}

void ReplyChannels::enqueue(int64_t channel, QByteArray message)
{
    bool wake;
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.emplace_back(channel, std::move(message));
        wake = !std::exchange(m_wakePending, true);
    }
    if (!wake)
        return;
#ifdef Q_OS_LINUX
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        return;
    }
#endif
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

bool ReplyChannels::event(QEvent* event)
{
    if (event->type() != kWakeEvent)
        return QObject::event(event);
    deliverQueued();
    return true;
}

void ReplyChannels::deliverQueued()
{
    // Messages arriving from here on wake the loop again, so a handler that runs a nested event
    // loop still receives them; each message is taken from the shared queue on its own, which
    // keeps the order across nesting.
    {
        std::lock_guard lock(m_queueMutex);
        m_wakePending = false;
    }
    for (;;) {
        std::pair<int64_t, QByteArray> next;
        {
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        deliver(next.first, next.second);
    }
}

void ReplyChannels::deliver(int64_t channel, const QByteArray& message)
{
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end())
        return;
    if (it->second.once) {
        Handler handler = std::move(it->second.handler);
        m_handlers.erase(it);
        handler(message);
        return;
    }
    // Copy: the handler may close its own channel.
    Handler handler = it->second.handler;
    handler(message);
}
