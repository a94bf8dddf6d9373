#pragma once

// The application's side of the bridge's byte layout: the layout itself is shared with the core
// (wire_format.h); this adds the buffer the core owns, this side's error types and codecs for
// the Qt types the records use.

#include "platform/app_error.h"
#include "wire_format.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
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
class WireWriter : public tulm_wire::Encoder<WireWriter> {
public:
    explicit WireWriter(const CoreBufferAllocator& allocator);
    ~WireWriter();
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void putByte(uint8_t value)
    {
        if (m_length >= m_capacity)
            grow(m_capacity * 2);
        m_data[m_length++] = value;
    }
    void putBytes(const uint8_t* data, size_t length)
    {
        ensure(int32_t(length));
        std::memcpy(m_data + m_length, data, length);
        m_length += int32_t(length);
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

// How a malformed reply fails on this side.
struct WireErrors {
    [[noreturn]] static void truncated(size_t needed, size_t position, size_t available);
    [[noreturn]] static void countTooLarge(uint32_t count, size_t remaining);
    [[noreturn]] static void invalidUtf8(uint32_t length);
    [[noreturn]] static void trailingBytes(size_t position, size_t length);
    [[noreturn]] static void badEnumIndex(const char* type, int32_t index);
    [[noreturn]] static void badUnionTag(const char* type, int32_t tag);
};

// Reads a reply in place. Every read is bounds-checked: a reply shorter than its layout is a
// RangeError, malformed UTF-8 a FormatError. Inside a list, malformed UTF-8 fails only the
// element it is in (a row): the element is dropped and the list goes on, so one bad title in
// the store does not hide every note.
class WireReader : public tulm_wire::Decoder<WireErrors> {
public:
    using Decoder::Decoder;
    QByteArray readBytes();
    QString readText();

    // The rows of the outermost list being read; lists inside a row belong to that row.
    class Rows {
    public:
        explicit Rows(WireReader& reader) : m_reader(reader), m_outer(!reader.m_inRows)
        {
            reader.m_inRows = true;
        }
        ~Rows();
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;
        void startRow()
        {
            if (m_outer)
                m_reader.m_rowFailed = false;
        }
        // Whether the row just read must be dropped; counts it when so.
        bool rowFailed()
        {
            if (!m_outer || !m_reader.m_rowFailed)
                return false;
            ++m_dropped;
            return true;
        }

    private:
        WireReader& m_reader;
        bool m_outer;
        int m_dropped = 0;
    };

private:
    bool m_inRows = false;
    bool m_rowFailed = false;
};

using tulm_wire::OrderedMap;
using tulm_wire::Wire;
using tulm_wire::wireRead;
using tulm_wire::wireWrite;

template <>
struct tulm_wire::Wire<QString> {
    static void write(WireWriter& w, const QString& v) { w.writeText(v); }
    static QString read(WireReader& r) { return r.readText(); }
};

template <>
struct tulm_wire::Wire<QByteArray> {
    static void write(WireWriter& w, const QByteArray& v) { w.writeBytes(v); }
    static QByteArray read(WireReader& r) { return r.readBytes(); }
};

template <typename T>
struct tulm_wire::Wire<QList<T>> {
    static void write(WireWriter& w, const QList<T>& list)
    {
        tulm_wire::SequenceCodec<QList<T>>::write(w, list);
    }
    static QList<T> read(WireReader& r)
    {
        const uint32_t count = r.readCount(tulm_wire::WireMinSize<T>::value);
        QList<T> list;
        list.reserve(count);
        WireReader::Rows rows(r);
        for (uint32_t i = 0; i < count; ++i) {
            rows.startRow();
            T item = wireRead<T>(r);
            if (!rows.rowFailed())
                list.push_back(std::move(item));
        }
        return list;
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
std::string wireToText(const OrderedMap<QString, V>& m)
{
    std::string out = "{";
    for (const auto& [key, value] : m)
        out += (out.size() > 1 ? ", " : "") + key.toStdString() + ": " + wireToText(value);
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
