#pragma once

// The bridge's byte layout: little-endian numbers, no alignment or padding, texts as UTF-8 with
// a u32 length, optionals with a presence byte, lists with a u32 count, records as their fields
// in order, enumerations and union tags as i32.

#include "platform/app_error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Where write buffers come from. The core owns the memory of every buffer it is handed; tests
// that encode without a core use the heap allocator.
class CoreBufferAllocator {
public:
    virtual ~CoreBufferAllocator() = default;
    virtual uint8_t* bufferNew(int32_t capacity) const = 0;
    // Resizing to zero releases the buffer.
    virtual uint8_t* bufferResize(uint8_t* ptr, int32_t oldCapacity, int32_t newCapacity) const = 0;

    static const CoreBufferAllocator& heap();
};

// A write buffer whose memory belongs to the core library. It starts at 8 bytes; one byte that
// finds it full doubles it; a run that would reach or pass the capacity grows it to the larger of
// twice the capacity and the length needed. It is handed over exactly once.
class WireWriter {
public:
    explicit WireWriter(const CoreBufferAllocator& allocator);
    ~WireWriter();
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void writeU8(uint8_t value)
    {
        if (m_length >= m_capacity)
            grow(m_capacity * 2);
        m_data[m_length++] = value;
    }
    void writeBool(bool value) { writeU8(value ? 1 : 0); }
    void writeI16(int16_t value) { writeLe(uint16_t(value)); }
    void writeU16(uint16_t value) { writeLe(value); }
    void writeI32(int32_t value) { writeLe(uint32_t(value)); }
    void writeU32(uint32_t value) { writeLe(value); }
    void writeI64(int64_t value) { writeLe(uint64_t(value)); }
    void writeU64(uint64_t value) { writeLe(value); }
    void writeF32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        writeLe(bits);
    }
    void writeRaw(const void* data, int32_t length);
    void writeBytes(const QByteArray& bytes);
    void writeText(const QString& text);

    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }
    const uint8_t* data() const { return m_data; }

    struct Handed {
        uint8_t* ptr;
        int32_t capacity;
        int32_t length;
    };
    // Gives up the buffer; from here the receiver owns it. A second hand-over is a StateError.
    Handed handOver();

private:
    template <typename U>
    void writeLe(U value)
    {
        ensure(int32_t(sizeof(U)));
        for (size_t i = 0; i < sizeof(U); ++i)
            m_data[m_length + int32_t(i)] = uint8_t(value >> (8 * i));
        m_length += int32_t(sizeof(U));
    }
    void ensure(int32_t extra)
    {
        if (m_length + extra >= m_capacity)
            grow(std::max(m_capacity * 2, m_length + extra));
    }
    void grow(int32_t newCapacity);

    const CoreBufferAllocator& m_allocator;
    uint8_t* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    bool m_handed = false;
};

// Reads a reply in place. Every read is bounds-checked: a reply shorter than its layout is a
// RangeError, malformed UTF-8 a FormatError.
class WireReader {
public:
    WireReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}

    uint8_t readU8()
    {
        need(1);
        return m_data[m_pos++];
    }
    bool readBool() { return readU8() != 0; }
    int16_t readI16() { return int16_t(readLe<uint16_t>()); }
    uint16_t readU16() { return readLe<uint16_t>(); }
    int32_t readI32() { return int32_t(readLe<uint32_t>()); }
    uint32_t readU32() { return readLe<uint32_t>(); }
    int64_t readI64() { return int64_t(readLe<uint64_t>()); }
    uint64_t readU64() { return readLe<uint64_t>(); }
    float readF32()
    {
        const uint32_t bits = readLe<uint32_t>();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    QByteArray readBytes();
    QString readText();
    // The count of a list, checked against what is left so a corrupt count cannot reserve
    // gigabytes before failing.
    uint32_t readCount(size_t minElementSize);

    size_t position() const { return m_pos; }
    size_t remaining() const { return m_length - m_pos; }
    bool atEnd() const { return m_pos == m_length; }

private:
    template <typename U>
    U readLe()
    {
        need(sizeof(U));
        U value = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            value |= U(m_data[m_pos + i]) << (8 * i);
        m_pos += sizeof(U);
        return value;
    }
    void need(size_t count) const
    {
        if (count > m_length - m_pos)
            throw RangeError(QStringLiteral("Reply too short: needs %1 bytes at %2, has %3")
                                 .arg(count)
                                 .arg(m_pos)
                                 .arg(m_length - m_pos));
    }

    const uint8_t* m_data;
    size_t m_length;
    size_t m_pos = 0;
};

// Wire<T> writes and reads one value kind; the generated code adds records, enumerations and
// unions.
template <typename T, typename = void>
struct Wire;

template <typename T>
void wireWrite(WireWriter& w, const T& value)
{
    Wire<T>::write(w, value);
}
template <typename T>
T wireRead(WireReader& r)
{
    return Wire<T>::read(r);
}

#define TULM_WIRE_SCALAR(Type, Write, Read)                                                       \
    template <>                                                                                    \
    struct Wire<Type> {                                                                            \
        static void write(WireWriter& w, Type v) { w.Write(v); }                                   \
        static Type read(WireReader& r) { return r.Read(); }                                       \
    };
TULM_WIRE_SCALAR(bool, writeBool, readBool)
TULM_WIRE_SCALAR(qint16, writeI16, readI16)
TULM_WIRE_SCALAR(quint16, writeU16, readU16)
TULM_WIRE_SCALAR(qint32, writeI32, readI32)
TULM_WIRE_SCALAR(quint32, writeU32, readU32)
TULM_WIRE_SCALAR(qint64, writeI64, readI64)
TULM_WIRE_SCALAR(quint64, writeU64, readU64)
TULM_WIRE_SCALAR(float, writeF32, readF32)
TULM_WIRE_SCALAR(QString, writeText, readText)
TULM_WIRE_SCALAR(QByteArray, writeBytes, readBytes)
#undef TULM_WIRE_SCALAR

template <typename T>
struct Wire<std::optional<T>> {
    static void write(WireWriter& w, const std::optional<T>& v)
    {
        w.writeBool(v.has_value());
        if (v)
            wireWrite(w, *v);
    }
    static std::optional<T> read(WireReader& r)
    {
        if (!r.readBool())
            return std::nullopt;
        return wireRead<T>(r);
    }
};

template <typename T>
struct Wire<QList<T>> {
    static void write(WireWriter& w, const QList<T>& list)
    {
        w.writeU32(uint32_t(list.size()));
        for (const T& item : list)
            wireWrite(w, item);
    }
    static QList<T> read(WireReader& r)
    {
        const uint32_t count = r.readCount(1);
        QList<T> list;
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.append(wireRead<T>(r));
        return list;
    }
};

template <typename V>
struct Wire<QMap<QString, V>> {
    static void write(WireWriter& w, const QMap<QString, V>& map)
    {
        w.writeU32(uint32_t(map.size()));
        for (auto it = map.begin(); it != map.end(); ++it) {
            wireWrite(w, it.key());
            wireWrite(w, it.value());
        }
    }
    static QMap<QString, V> read(WireReader& r)
    {
        const uint32_t count = r.readCount(4);
        QMap<QString, V> map;
        for (uint32_t i = 0; i < count; ++i) {
            QString key = r.readText();
            map.insert(key, wireRead<V>(r)); // a repeated key: the later pair wins
        }
        return map;
    }
};

template <typename A, typename B>
struct Wire<std::pair<A, B>> {
    static void write(WireWriter& w, const std::pair<A, B>& p)
    {
        wireWrite(w, p.first);
        wireWrite(w, p.second);
    }
    static std::pair<A, B> read(WireReader& r)
    {
        A a = wireRead<A>(r);
        return {a, wireRead<B>(r)};
    }
};

// An event sink travels as the decimal text of its reply channel.
inline void wireWriteSink(WireWriter& w, const QString& sink)
{
    w.writeText(sink);
}

// Text forms used by the generated toString() of records and unions.
inline std::string wireToText(const QString& v)
{
    return v.toStdString();
}
inline std::string wireToText(const QByteArray& v)
{
    return "[" + std::to_string(v.size()) + " bytes]";
}
inline std::string wireToText(bool v)
{
    return v ? "true" : "false";
}
template <typename T>
    requires std::is_arithmetic_v<T>
std::string wireToText(T v)
{
    return std::to_string(v);
}
template <typename T>
std::string wireToText(const std::optional<T>& v)
{
    return v ? wireToText(*v) : std::string("null");
}
template <typename T>
std::string wireToText(const QList<T>& list)
{
    std::string out = "[";
    for (qsizetype i = 0; i < list.size(); ++i)
        out += (i ? ", " : "") + wireToText(list[i]);
    return out + "]";
}
template <typename V>
std::string wireToText(const QMap<QString, V>& m)
{
    std::string out = "{";
    for (auto it = m.begin(); it != m.end(); ++it)
        out += (out.size() > 1 ? ", " : "") + it.key().toStdString() + ": " + wireToText(it.value());
    return out + "}";
}
template <typename A, typename B>
std::string wireToText(const std::pair<A, B>& p)
{
    return "(" + wireToText(p.first) + ", " + wireToText(p.second) + ")";
}
template <typename T>
    requires requires(const T& t) { toString(t); }
std::string wireToText(const T& v)
{
    return toString(v).toStdString();
}
