#include "core_bridge/wire_codec.h"

#include <QStringDecoder>

#include <cstdlib>

namespace {
class HeapAllocator final : public CoreBufferAllocator {
public:
    uint8_t* bufferNew(int32_t capacity) const override
    {
        return static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    }
    uint8_t* bufferResize(uint8_t* ptr, int32_t, int32_t newCapacity) const override
    {
        if (newCapacity == 0) {
            std::free(ptr);
            return nullptr;
        }
        return static_cast<uint8_t*>(std::realloc(ptr, size_t(newCapacity)));
    }
};
} // namespace

const CoreBufferAllocator& CoreBufferAllocator::heap()
{
    static const HeapAllocator allocator;
    return allocator;
}

WireWriter::WireWriter(const CoreBufferAllocator& allocator) : m_allocator(allocator)
{
    m_data = m_allocator.bufferNew(8);
    if (!m_data)
        throw StateError(QStringLiteral("The core library could not create a write buffer"));
    m_capacity = 8;
}

WireWriter::~WireWriter()
{
    // A buffer that was never handed over (the encoder failed) goes back to its owner; resizing
    // to zero releases it.
    if (!m_handed && m_data)
        m_allocator.bufferResize(m_data, m_capacity, 0);
}

void WireWriter::grow(int32_t newCapacity)
{
    if (m_handed)
        throw StateError(QStringLiteral("The write buffer was already handed over"));
    uint8_t* grown = m_allocator.bufferResize(m_data, m_capacity, newCapacity);
    if (!grown)
        throw StateError(QStringLiteral("The core library could not grow a write buffer to %1 bytes")
                             .arg(newCapacity));
    m_data = grown;
    m_capacity = newCapacity;
}

void WireWriter::writeRaw(const void* data, int32_t length)
{
    if (length <= 0)
        return;
    ensure(length);
    std::memcpy(m_data + m_length, data, size_t(length));
    m_length += length;
}

void WireWriter::writeBytes(const QByteArray& bytes)
{
    writeU32(uint32_t(bytes.size()));
    writeRaw(bytes.constData(), int32_t(bytes.size()));
}

void WireWriter::writeText(const QString& text)
{
    writeBytes(text.toUtf8());
}

WireWriter::Handed WireWriter::handOver()
{
    if (m_handed)
        throw StateError(QStringLiteral("The write buffer was already handed over"));
    m_handed = true;
    return {m_data, m_capacity, m_length};
}

QByteArray WireReader::readBytes()
{
    const uint32_t length = readU32();
    need(length);
    QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(length));
    m_pos += length;
    return out;
}

QString WireReader::readText()
{
    const uint32_t length = readU32();
    need(length);
    const char* bytes = reinterpret_cast<const char*>(m_data + m_pos);
    m_pos += length;
    // ASCII needs no validation; anything else is decoded strictly.
    bool ascii = true;
    for (uint32_t i = 0; i < length; ++i) {
        if (uchar(bytes[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes, qsizetype(length));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8 in text of %1 bytes").arg(length));
    return text;
}

uint32_t WireReader::readCount(size_t minElementSize)
{
    const uint32_t count = readU32();
    if (minElementSize > 0 && size_t(count) > remaining() / minElementSize)
        throw RangeError(QStringLiteral("List of %1 elements does not fit the %2 bytes left")
                             .arg(count)
                             .arg(remaining()));
    return count;
}
