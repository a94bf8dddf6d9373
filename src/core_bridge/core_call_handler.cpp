#include "core_bridge/core_call_handler.h"

#include "platform/logger.h"

namespace core_reply {

void throwForAction(uint8_t action, WireReader& reader, CoreErrorDecoder errorDecoder,
                    const uint8_t* data, size_t length)
{
    switch (action) {
    case 1:
        switch (errorDecoder) {
        case CoreErrorDecoder::CoreCallError: throw CoreCallError(reader.readText());
        case CoreErrorDecoder::Text: throw CoreTextError(reader.readText());
        case CoreErrorDecoder::None: {
            QStringList bytes;
            for (size_t i = 0; i < length; ++i)
                bytes << QString::number(data[i]);
            throw GenericError(
                QStringLiteral("An error reply arrived for a call without an error decoder: [%1]")
                    .arg(bytes.join(QStringLiteral(", "))));
        }
        }
        break;
    case 2: throw CoreStreamEnd();
    case 3: throw CorePanicError(reader.readText());
    default: break;
    }
    throw GenericError(QStringLiteral("Unsupported message (action=%1)").arg(action));
}

} // namespace core_reply

StreamChannel::StreamChannel(ReplyChannels& channels) : m_channels(channels)
{
    m_id = m_channels.open([this](const QByteArray& message) {
        m_queue.push_back(message);
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    });
}

StreamChannel::~StreamChannel()
{
    m_channels.close(m_id);
}

// One registered application function. It stays alive until the core asks for its release.
struct CallbackAdapter {
    CoreCallback function;
};

CoreCallHandler::CoreCallHandler(CoreLibWire& wire, ReplyChannels& channels)
    : m_wire(wire), m_channels(channels)
{
}

CoreCallHandler::~CoreCallHandler()
{
    if (m_handlerChannel)
        m_channels.close(m_handlerChannel);
}

uint8_t* CoreCallHandler::bufferNew(int32_t capacity) const
{
    return m_wire.bufferNew(capacity);
}

uint8_t* CoreCallHandler::bufferResize(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity) const
{
    return m_wire.bufferResize(ptr, oldCapacity, newCapacity);
}

std::shared_ptr<PendingReply> CoreCallHandler::dispatchAsync(int32_t funcId, WireWriter& writer)
{
    auto pending = std::make_shared<PendingReply>();
    const int64_t channel =
        m_channels.openOnce([pending](const QByteArray& message) { pending->complete(message); });
    const auto handed = writer.handOver();
    m_wire.dispatchAsync(funcId, channel, handed.ptr, handed.capacity, handed.length);
    return pending;
}

// Keeps no state of the handler: the editor's analysis worker makes its synchronous calls from
// its own thread.
CoreSyncReply CoreCallHandler::dispatchSyncGuarded(int32_t funcId,
                                                   const std::function<void(WireWriter&)>& encode)
{
    try {
        WireWriter writer(allocator());
        encode(writer);
        const auto handed = writer.handOver();
        return m_wire.dispatchSync(funcId, handed.ptr, handed.capacity, handed.length);
    } catch (const CoreCallError&) {
        throw;
    } catch (const CorePanicError&) {
        throw;
    } catch (const std::exception& e) {
        throw CorePanicError(QStringLiteral("EXECUTE_SYNC_ABORT ") + errorText(e) + u' ' +
                             errorStackTrace(e).toString());
    } catch (const CoreLibWire::SymbolMissing& missing) {
        throw CorePanicError(QStringLiteral("EXECUTE_SYNC_ABORT ") + missing.loaderError + u' ' +
                             StackTrace::current().toString());
    }
}

int64_t CoreCallHandler::encodeCallback(CoreCallback callback)
{
    if (!m_handlerChannel) {
        m_handlerChannel = m_channels.open(
            [this](const QByteArray& message) { handleCallbackMessage(message); });
    }
    auto* adapter = new CallbackAdapter{std::move(callback)};
    return int64_t(m_wire.handleEncode(adapter, m_handlerChannel));
}

namespace {
// A handler-channel message is a list: u32 count, then elements each tagged with one byte
// (0: i64, 1: text).
struct ListElement {
    bool isText = false;
    int64_t number = 0;
    QString text;
};

QList<ListElement> readList(const QByteArray& message)
{
    WireReader reader(reinterpret_cast<const uint8_t*>(message.constData()), size_t(message.size()));
    const uint32_t count = reader.readCount(1);
    QList<ListElement> list;
    for (uint32_t i = 0; i < count; ++i) {
        ListElement element;
        switch (reader.readU8()) {
        case 0: element.number = reader.readI64(); break;
        case 1:
            element.isText = true;
            element.text = reader.readText();
            break;
        default: throw FormatError(QStringLiteral("Unknown list element tag"));
        }
        list.append(element);
    }
    return list;
}

QString describe(const QList<ListElement>& list)
{
    QStringList parts;
    for (const auto& e : list)
        parts << (e.isText ? e.text : QString::number(e.number));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}
} // namespace

void CoreCallHandler::handleCallbackMessage(const QByteArray& message)
{
    try {
        const QList<ListElement> list = readList(message);
        if (!list.isEmpty() && !list[0].isText && list[0].number == 0 && list.size() >= 2) {
            const auto handle = intptr_t(list[1].number);
            auto* adapter = static_cast<CallbackAdapter*>(m_wire.handleDecode(handle));
            m_wire.handleDrop(handle);
            delete adapter;
            return;
        }
        if (!list.isEmpty() && !list[0].isText && list[0].number == 2) {
            if (list.size() < 3)
                throw StateError(QStringLiteral("Pattern matching error"));
            const auto handle = intptr_t(list[1].number);
            const auto callId = int32_t(list[2].number);
            const QString argument = list.size() > 3 ? list[3].text : QString();
            auto* adapter = static_cast<CallbackAdapter*>(m_wire.handleDecode(handle));
            if (!adapter)
                throw StateError(QStringLiteral("No callback is registered under that handle"));
            runCallback(adapter, callId, argument);
            return;
        }
        throw UnimplementedError(QStringLiteral("Unsupported message: ") + describe(list));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("handling the callback message failed: "), e);
    }
}

QCoro::Task<void> CoreCallHandler::runCallback(CallbackAdapter* adapter, int32_t callId,
                                               QString argument)
{
    WireWriter writer(allocator());
    try {
        const std::optional<QString> result = co_await adapter->function(argument);
        writer.writeU8(0);
        wireWrite(writer, result);
    } catch (const std::exception& e) {
        writer.writeU8(1);
        writer.writeText(errorText(e) + QStringLiteral("\n\n") + errorStackTrace(e).toString());
    }
    const auto handed = writer.handOver();
    m_wire.deliverCallbackOutput(callId, handed.ptr, handed.capacity, handed.length);
}
