#include "core_bridge/reply_channels.h"

#include <QCoreApplication>
#include <QMetaObject>

static std::atomic<ReplyChannels*> g_instance{nullptr};

ReplyChannels::ReplyChannels()
{
    g_instance.store(this);
}

ReplyChannels& ReplyChannels::instance()
{
    static ReplyChannels* channels = new ReplyChannels; // lives for the process
    return *channels;
}

int64_t ReplyChannels::open(Handler handler)
{
    const int64_t channel = m_next++;
    m_handlers.emplace(channel, std::move(handler));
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
    QByteArray message(reinterpret_cast<const char*>(data), qsizetype(length));
    // Queued events from one thread keep their order, so a channel's messages arrive in order.
    return QMetaObject::invokeMethod(
        self, [self, channel, message = std::move(message)] { self->deliver(channel, message); },
        Qt::QueuedConnection);
}

void ReplyChannels::deliver(int64_t channel, const QByteArray& message)
{
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end())
        return;
    // Copy: the handler may close its own channel.
    Handler handler = it->second;
    handler(message);
}
