/*
 * Encodes call arguments into a growable buffer and decodes bytes and text from replies. A
 * WireWriter takes its buffer from a CoreBufferAllocator and grows it there; the buffer then
 * either leaves through handOver() or is released by the destructor. WireReader treats bad text
 * differently inside a list of rows: readText() marks the row as failed instead of throwing, and
 * the Rows guard clears that state at the end and logs how many rows were dropped.
 */
#include "core_bridge/wire_codec.h"

#include "platform/logger.h"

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
        // Zero means release, which WireWriter's destructor relies on. It is handled apart because
        // realloc() with size zero does not behave the same everywhere.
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
    // The allocator has no state of its own, so one instance can serve all writers.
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
    // The result goes into a separate variable so that, on failure, m_data and m_capacity still
    // describe the old buffer and the destructor can release it.
    uint8_t* grown = m_allocator.bufferResize(m_data, m_capacity, newCapacity);
    if (!grown)
        throw StateError(QStringLiteral("The core library could not grow a write buffer to %1 bytes")
                             .arg(newCapacity));
    m_data = grown;
    m_capacity = newCapacity;
}

void WireWriter::writeRaw(const void* data, int32_t length)
{
    // A length of zero or less writes nothing, so data may be null then.
    if (length > 0)
        putBytes(static_cast<const uint8_t*>(data), size_t(length));
}

void WireWriter::writeBytes(const QByteArray& bytes)
{
    writeSized(bytes.constData(), size_t(bytes.size()));
}

void WireWriter::writeText(const QString& text)
{
    // Measured first, then encoded straight into the buffer: a long text (a note's body) costs
    // no UTF-8 copy of its own, which toUtf8() makes at up to three bytes per character before
    // it is copied again. A lone surrogate takes toUtf8()'s way, which decides how it is written.
    const char16_t* const chars = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype count = text.size();
    const auto high = [](char16_t c) { return c >= 0xD800 && c < 0xDC00; };
    const auto low = [](char16_t c) { return c >= 0xDC00 && c < 0xE000; };
    // Counts UTF-8 bytes per UTF-16 unit or pair. For "a", U+00E9, U+20AC and U+1F600 the sum is 1
    // + 2 + 3 + 4 = 10 bytes from five units, as the last one is a surrogate pair.
    size_t bytes = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = chars[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (high(c) && i + 1 < count && low(chars[i + 1])) {
            bytes += 4;
            ++i;
        } else if (high(c) || low(c)) {
            // Nothing has been written yet, so changing course here leaves no partial text in the
            // buffer.
            const QByteArray utf8 = text.toUtf8();
            writeSized(utf8.constData(), size_t(utf8.size()));
            return;
        } else {
            bytes += 3;
        }
    }
    // The prefix counts encoded bytes, not characters; an empty text is just a zero prefix.
    writeU32(uint32_t(bytes));
    if (bytes == 0)
        return;
    // Growing can move the buffer, so out is computed only afterwards. The stores below have no
    // checks of their own: they fit because both loops sort characters into the same sizes.
    ensure(int32_t(bytes));
    uint8_t* out = m_data + m_length;
    for (qsizetype i = 0; i < count; ++i) {
        const char32_t c = chars[i];
        if (c < 0x80) {
            *out++ = uint8_t(c);
        } else if (c < 0x800) {
            *out++ = uint8_t(0xC0 | (c >> 6));
            *out++ = uint8_t(0x80 | (c & 0x3F));
        } else if (high(char16_t(c))) {
            // The measuring loop returned on any lone surrogate, so a high one here has its
            // partner next. For D83D DE00: 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
            // 80.
            const char32_t point = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00);
            *out++ = uint8_t(0xF0 | (point >> 18));
            *out++ = uint8_t(0x80 | ((point >> 12) & 0x3F));
            *out++ = uint8_t(0x80 | ((point >> 6) & 0x3F));
            *out++ = uint8_t(0x80 | (point & 0x3F));
        } else {
            *out++ = uint8_t(0xE0 | (c >> 12));
            *out++ = uint8_t(0x80 | ((c >> 6) & 0x3F));
            *out++ = uint8_t(0x80 | (c & 0x3F));
        }
    }
    m_length += int32_t(bytes);
}

WireWriter::Handed WireWriter::handOver()
{
    if (m_handed)
        throw StateError(QStringLiteral("The write buffer was already handed over"));
    // From here the receiver owns the buffer: the destructor leaves it alone, and growing it or
    // handing it over again throws. The capacity goes along because bufferResize() asks for it.
    m_handed = true;
    return {m_data, m_capacity, m_length};
}

void WireErrors::truncated(size_t needed, size_t position, size_t available)
{
    throw RangeError(QStringLiteral("Reply too short: needs %1 bytes at %2, has %3")
                         .arg(needed)
                         .arg(position)
                         .arg(available));
}

void WireErrors::countTooLarge(uint32_t count, size_t remaining)
{
    throw RangeError(
        QStringLiteral("List of %1 elements does not fit the %2 bytes left").arg(count).arg(remaining));
}

void WireErrors::invalidUtf8(uint32_t length)
{
    throw FormatError(QStringLiteral("Invalid UTF-8 in text of %1 bytes").arg(length));
}

void WireErrors::trailingBytes(size_t position, size_t length)
{
    throw RangeError(QStringLiteral("Unexpected bytes after position %1 of %2").arg(position).arg(length));
}

void WireErrors::badEnumIndex(const char* type, int32_t index)
{
    throw RangeError(QStringLiteral("Invalid value index %1 for %2").arg(index).arg(QLatin1String(type)));
}

void WireErrors::badUnionTag(const char*, int32_t)
{
    // The type name and tag are ignored, so the error carries no detail.
    throw UnimplementedError(QString());
}

QByteArray WireReader::readBytes()
{
    const auto bytes = readSized();
    // Copies the bytes, so the result does not depend on the reply's memory.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QString WireReader::readText()
{
    if (!m_inRows) {
        const std::string_view text = readUtf8();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    // The text is consumed before it is checked, so a bad one still leaves the reader at the next
    // field and the rest of the row can be read.
    const auto bytes = readSized();
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    if (!tulm_wire::isValidUtf8(data, bytes.size())) {
        m_rowFailed = true;
        return QString();
    }
    return QString::fromUtf8(data, qsizetype(bytes.size()));
}

WireReader::Rows::~Rows()
{
    // Only the outermost guard ends row mode; a nested list must leave the flags to the list
    // around it. As a destructor this also runs when decoding throws.
    if (!m_outer)
        return;
    m_reader.m_inRows = false;
    m_reader.m_rowFailed = false;
    if (m_dropped > 0)
        appLog().warning(QStringLiteral("Dropped %1 row(s) of a core reply: invalid UTF-8")
                             .arg(m_dropped));
}
