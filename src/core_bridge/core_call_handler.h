#pragma once

#include "core_bridge/core_errors.h"
#include "core_bridge/core_lib_wire.h"
#include "core_bridge/reply_channels.h"
#include "core_bridge/wire_codec.h"

#include <QCoroAsyncGenerator>
#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

enum class CoreErrorDecoder { None, CoreCallError, Text };

// The application function behind a callback argument: one text in, later an optional text out.
using CoreCallback = std::function<QCoro::Task<std::optional<QString>>(QString)>;

// A single-subscription stream of decoded events; items are buffered until the consumer reads.
template <typename T>
using CoreEventStream = QCoro::AsyncGenerator<T>;

namespace core_reply {

// Decodes one reply: the action byte, then the result (0), an error (1), the end of a stream
// (2) or a panic (3).
void throwForAction(uint8_t action, WireReader& reader, CoreErrorDecoder errorDecoder,
                    const uint8_t* data, size_t length);

template <typename R>
R decode(const uint8_t* data, size_t length, CoreErrorDecoder errorDecoder)
{
    WireReader reader(data, length);
    const uint8_t action = reader.readU8();
    if (action != 0)
        throwForAction(action, reader, errorDecoder, data, length);
    if constexpr (!std::is_void_v<R>)
        return wireRead<R>(reader);
}

} // namespace core_reply

// Completed by the first message on its one-shot reply channel; awaited once, through wait().
class PendingReply {
public:
    PendingReply() = default;
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The awaiter only points at the reply: g++ 12 may copy an awaiter that an await_transform
    // hands back by reference, and a copy must not lose the waiting coroutine.
    struct Awaiter {
        PendingReply* reply;
        bool await_ready() const noexcept { return reply->m_done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { reply->m_waiter = waiter; }
        QByteArray await_resume() { return std::move(reply->m_message); }
    };
    Awaiter wait() { return Awaiter{this}; }

    void complete(const QByteArray& message)
    {
        m_message = message;
        m_done = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    QByteArray m_message;
    bool m_done = false;
    std::coroutine_handle<> m_waiter;
};

// A long-lived channel that buffers messages until the stream's consumer asks for them.
class StreamChannel {
public:
    explicit StreamChannel(ReplyChannels& channels);
    ~StreamChannel();
    StreamChannel(const StreamChannel&) = delete;
    StreamChannel& operator=(const StreamChannel&) = delete;

    int64_t id() const { return m_id; }

    struct Next {
        StreamChannel& channel;
        bool await_ready() const noexcept { return !channel.m_queue.empty(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { channel.m_waiter = waiter; }
        QByteArray await_resume()
        {
            QByteArray message = std::move(channel.m_queue.front());
            channel.m_queue.pop_front();
            return message;
        }
    };
    Next next() { return Next{*this}; }

private:
    ReplyChannels& m_channels;
    int64_t m_id;
    std::deque<QByteArray> m_queue;
    std::coroutine_handle<> m_waiter;
};

// Runs calls in their three modes over the native entry points, and keeps the callback handler
// channel. Interface thread only.
class CoreCallHandler final : private CoreBufferAllocator {
public:
    CoreCallHandler(CoreLibWire& wire, ReplyChannels& channels);
    ~CoreCallHandler() override;

    const CoreBufferAllocator& allocator() const { return *this; }

    // Encodes and dispatches an asynchronous call; an encoder failure is raised here, before
    // anything is sent.
    template <typename Encode>
    std::shared_ptr<PendingReply> sendAsync(int32_t funcId, Encode&& encode)
    {
        WireWriter writer(allocator());
        encode(writer);
        return dispatchAsync(funcId, writer);
    }

    template <typename R>
    static QCoro::Task<R> awaitReply(std::shared_ptr<PendingReply> pending,
                                     CoreErrorDecoder errorDecoder)
    {
        const QByteArray message = co_await pending->wait();
        co_return core_reply::decode<R>(reinterpret_cast<const uint8_t*>(message.constData()),
                                        size_t(message.size()), errorDecoder);
    }

    template <typename R, typename Encode>
    R executeSync(int32_t funcId, Encode&& encode, CoreErrorDecoder errorDecoder)
    {
        const CoreSyncReply reply = dispatchSyncGuarded(funcId, [&](WireWriter& w) { encode(w); });
        struct Release {
            CoreLibWire& wire;
            CoreSyncReply reply;
            ~Release() { wire.freeSyncReply(reply); }
        } release{m_wire, reply};
        return core_reply::decode<R>(reply.ptr, size_t(std::max(reply.len, 0)), errorDecoder);
    }

    template <typename Item, typename Encode>
    CoreEventStream<Item> executeStream(int32_t funcId, Encode&& encode)
    {
        auto channel = std::make_shared<StreamChannel>(m_channels);
        const QString sink = QString::number(channel->id());
        // The call's own reply is not observed; the events come on the sink's channel.
        sendAsync(funcId, [&](WireWriter& w) { encode(w, sink); });
        return streamItems<Item>(std::move(channel));
    }

    // Registers an application function with the core and returns the handle to send.
    int64_t encodeCallback(CoreCallback callback);

    // Handles one message of the callback handler channel (public for tests).
    void handleCallbackMessage(const QByteArray& message);

private:
    uint8_t* bufferNew(int32_t capacity) const override;
    uint8_t* bufferResize(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity) const override;

    std::shared_ptr<PendingReply> dispatchAsync(int32_t funcId, WireWriter& writer);
    CoreSyncReply dispatchSyncGuarded(int32_t funcId,
                                      const std::function<void(WireWriter&)>& encode);
    QCoro::Task<void> runCallback(struct CallbackAdapter* adapter, int32_t callId, QString argument);

    template <typename Item>
    static CoreEventStream<Item> streamItems(std::shared_ptr<StreamChannel> channel)
    {
        while (true) {
            const QByteArray message = co_await channel->next();
            const auto* data = reinterpret_cast<const uint8_t*>(message.constData());
            WireReader reader(data, size_t(message.size()));
            const uint8_t action = reader.readU8();
            if (action == 2)
                co_return;
            if (action != 0)
                core_reply::throwForAction(action, reader, CoreErrorDecoder::CoreCallError, data,
                                           size_t(message.size()));
            co_yield wireRead<Item>(reader);
        }
    }

    CoreLibWire& m_wire;
    ReplyChannels& m_channels;
    int64_t m_handlerChannel = 0;
};
