#pragma once

// The core's side of the bridge's byte layout (little-endian, unpadded; texts as u32 length +
// UTF-8; optionals with a presence byte; lists with a u32 count; enumerations and union tags as
// i32). Reads are bounds-checked and texts are validated, so malformed arguments become a
// WireError, never a read past the buffer.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corelib {

// Malformed bytes.
class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error the core reports to the caller as a CoreCallError with this message.
class CallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A callback argument: the handle the application registered.
struct CallbackRef {
    int64_t handle = 0;
    bool operator==(const CallbackRef&) const = default;
};

// An event sink argument: the reply channel the events go to.
struct EventSinkRef {
    int64_t channel = 0;
    bool operator==(const EventSinkRef&) const = default;
};

bool isValidUtf8(const char* data, size_t length);

class WireWriter {
public:
    void writeU8(uint8_t v) { m_bytes.push_back(v); }
    void writeBool(bool v) { writeU8(v ? 1 : 0); }
    void writeI16(int16_t v) { writeLe(uint16_t(v)); }
    void writeU16(uint16_t v) { writeLe(v); }
    void writeI32(int32_t v) { writeLe(uint32_t(v)); }
    void writeU32(uint32_t v) { writeLe(v); }
    void writeI64(int64_t v) { writeLe(uint64_t(v)); }
    void writeU64(uint64_t v) { writeLe(v); }
    void writeF32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        writeLe(bits);
    }
    void writeRaw(const void* data, size_t length)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + length);
    }
    void writeText(const std::string& s)
    {
        writeU32(uint32_t(s.size()));
        writeRaw(s.data(), s.size());
    }
    void reserve(size_t n) { m_bytes.reserve(n); }
    std::vector<uint8_t> take() { return std::move(m_bytes); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    template <typename U>
    void writeLe(U v)
    {
        for (size_t i = 0; i < sizeof(U); ++i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> m_bytes;
};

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
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    std::string readText()
    {
        const uint32_t length = readU32();
        need(length);
        const char* p = reinterpret_cast<const char*>(m_data + m_pos);
        if (!isValidUtf8(p, length))
            throw WireError("invalid UTF-8 in text");
        m_pos += length;
        return std::string(p, length);
    }
    std::vector<uint8_t> readBytes()
    {
        const uint32_t length = readU32();
        need(length);
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + length);
        m_pos += length;
        return out;
    }
    uint32_t readCount(size_t minElementSize)
    {
        const uint32_t count = readU32();
        if (minElementSize && count > (m_length - m_pos) / minElementSize)
            throw WireError("list count larger than the bytes left");
        return count;
    }
    void expectEnd() const
    {
        if (m_pos != m_length)
            throw WireError("unexpected bytes after the arguments");
    }

private:
    void need(size_t n) const
    {
        if (n > m_length - m_pos)
            throw WireError("arguments shorter than their layout");
    }
    template <typename U>
    U readLe()
    {
        need(sizeof(U));
        U v = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            v |= U(m_data[m_pos + i]) << (8 * i);
        m_pos += sizeof(U);
        return v;
    }
    const uint8_t* m_data;
    size_t m_length;
    size_t m_pos = 0;
};

template <typename T, typename = void>
struct Wire;

// The fewest bytes one value takes on the wire. A list's count is checked against it, so a
// forged count cannot make the reader reserve far more than the bytes left could hold.
template <typename T>
inline constexpr size_t kWireMinSize = 1;
template <>
inline constexpr size_t kWireMinSize<int16_t> = 2;
template <>
inline constexpr size_t kWireMinSize<uint16_t> = 2;
template <>
inline constexpr size_t kWireMinSize<int32_t> = 4;
template <>
inline constexpr size_t kWireMinSize<uint32_t> = 4;
template <>
inline constexpr size_t kWireMinSize<float> = 4;
template <>
inline constexpr size_t kWireMinSize<int64_t> = 8;
template <>
inline constexpr size_t kWireMinSize<uint64_t> = 8;
template <>
inline constexpr size_t kWireMinSize<std::string> = 4;
template <>
inline constexpr size_t kWireMinSize<CallbackRef> = 8;
template <>
inline constexpr size_t kWireMinSize<EventSinkRef> = 4;
template <typename T>
inline constexpr size_t kWireMinSize<std::vector<T>> = 4;
template <typename V>
inline constexpr size_t kWireMinSize<std::map<std::string, V>> = 4;
template <typename A, typename B>
inline constexpr size_t kWireMinSize<std::pair<A, B>> = kWireMinSize<A> + kWireMinSize<B>;

template <typename T>
void wireWrite(WireWriter& w, const T& v)
{
    Wire<T>::write(w, v);
}
template <typename T>
T wireRead(WireReader& r)
{
    return Wire<T>::read(r);
}

#define CORE_WIRE_SCALAR(Type, Write, Read)                                                       \
    template <>                                                                                    \
    struct Wire<Type> {                                                                            \
        static void write(WireWriter& w, Type v) { w.Write(v); }                                   \
        static Type read(WireReader& r) { return r.Read(); }                                       \
    };
CORE_WIRE_SCALAR(bool, writeBool, readBool)
CORE_WIRE_SCALAR(int16_t, writeI16, readI16)
CORE_WIRE_SCALAR(uint16_t, writeU16, readU16)
CORE_WIRE_SCALAR(int32_t, writeI32, readI32)
CORE_WIRE_SCALAR(uint32_t, writeU32, readU32)
CORE_WIRE_SCALAR(int64_t, writeI64, readI64)
CORE_WIRE_SCALAR(uint64_t, writeU64, readU64)
CORE_WIRE_SCALAR(float, writeF32, readF32)
#undef CORE_WIRE_SCALAR

template <>
struct Wire<std::string> {
    static void write(WireWriter& w, const std::string& v) { w.writeText(v); }
    static std::string read(WireReader& r) { return r.readText(); }
};

template <>
struct Wire<std::vector<uint8_t>> {
    static void write(WireWriter& w, const std::vector<uint8_t>& v)
    {
        w.writeU32(uint32_t(v.size()));
        w.writeRaw(v.data(), v.size());
    }
    static std::vector<uint8_t> read(WireReader& r) { return r.readBytes(); }
};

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
struct Wire<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static void write(WireWriter& w, const std::vector<T>& v)
    {
        w.writeU32(uint32_t(v.size()));
        for (const auto& item : v)
            wireWrite(w, item);
    }
    static std::vector<T> read(WireReader& r)
    {
        const uint32_t count = r.readCount(kWireMinSize<T>);
        std::vector<T> v;
        v.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            v.push_back(wireRead<T>(r));
        return v;
    }
};

template <typename V>
struct Wire<std::map<std::string, V>> {
    static void write(WireWriter& w, const std::map<std::string, V>& m)
    {
        w.writeU32(uint32_t(m.size()));
        for (const auto& [k, v] : m) {
            w.writeText(k);
            wireWrite(w, v);
        }
    }
    static std::map<std::string, V> read(WireReader& r)
    {
        const uint32_t count = r.readCount(4 + kWireMinSize<V>);
        std::map<std::string, V> m;
        for (uint32_t i = 0; i < count; ++i) {
            std::string k = r.readText();
            m[k] = wireRead<V>(r);
        }
        return m;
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

template <>
struct Wire<CallbackRef> {
    static void write(WireWriter& w, const CallbackRef& v) { w.writeI64(v.handle); }
    static CallbackRef read(WireReader& r) { return {r.readI64()}; }
};

// A sink travels as the decimal text of its channel number.
template <>
struct Wire<EventSinkRef> {
    static void write(WireWriter& w, const EventSinkRef& v) { w.writeText(std::to_string(v.channel)); }
    static EventSinkRef read(WireReader& r)
    {
        const std::string text = r.readText();
        if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
            throw WireError("event sink is not a channel number");
        return {std::stoll(text)};
    }
};

// Replies: an action byte, then the payload.
inline WireWriter successWriter()
{
    WireWriter w;
    w.writeU8(0);
    return w;
}
inline std::vector<uint8_t> successReply()
{
    return successWriter().take();
}
inline std::vector<uint8_t> errorReply(const std::string& message)
{
    WireWriter w;
    w.writeU8(1);
    w.writeText(message);
    return w.take();
}
inline std::vector<uint8_t> endOfStreamReply()
{
    return {2};
}
inline std::vector<uint8_t> panicReply(const std::string& message)
{
    WireWriter w;
    w.writeU8(3);
    w.writeText(message);
    return w.take();
}

// Text forms used by the generated toString() of records and unions.
inline std::string wireToText(const std::string& v)
{
    return v;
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
std::string wireToText(const std::vector<T>& v)
{
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? ", " : "") + wireToText(v[i]);
    return out + "]";
}
template <typename V>
std::string wireToText(const std::map<std::string, V>& m)
{
    std::string out = "{";
    for (const auto& [k, v] : m)
        out += (out.size() > 1 ? ", " : "") + k + ": " + wireToText(v);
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
    return toString(v);
}

} // namespace corelib
