#pragma once

// The core's side of the bridge's byte layout, on top of the layout both sides share
// (wire_format.h). Reads are bounds-checked and texts are validated, so malformed arguments
// become a WireError, never a read past the buffer.

#include "wire_format.h"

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

inline bool isValidUtf8(const char* data, size_t length)
{
    return tulm_wire::isValidUtf8(data, length);
}

// How malformed arguments fail on this side: a WireError, which the dispatcher answers.
struct WireErrors {
    [[noreturn]] static void truncated(size_t, size_t, size_t)
    {
        throw WireError("arguments shorter than their layout");
    }
    [[noreturn]] static void countTooLarge(uint32_t, size_t)
    {
        throw WireError("list count larger than the bytes left");
    }
    [[noreturn]] static void invalidUtf8(uint32_t) { throw WireError("invalid UTF-8 in text"); }
    [[noreturn]] static void trailingBytes(size_t, size_t)
    {
        throw WireError("unexpected bytes after the arguments");
    }
    [[noreturn]] static void badEnumIndex(const char* type, int32_t)
    {
        throw WireError(std::string("invalid value index for ") + type);
    }
    [[noreturn]] static void badUnionTag(const char*, int32_t) { throw WireError("unknown union tag"); }
};

// Encodes into a growing vector.
class WireWriter : public tulm_wire::Encoder<WireWriter> {
public:
    void putByte(uint8_t v) { m_bytes.push_back(v); }
    void putBytes(const uint8_t* p, size_t length) { m_bytes.insert(m_bytes.end(), p, p + length); }
    void writeRaw(const void* data, size_t length) { putBytes(static_cast<const uint8_t*>(data), length); }
    void writeText(const std::string& s) { writeSized(s.data(), s.size()); }
    void reserve(size_t n) { m_bytes.reserve(n); }
    std::vector<uint8_t> take() { return std::move(m_bytes); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class WireReader : public tulm_wire::Decoder<WireErrors> {
public:
    using Decoder::Decoder;
    std::string readText() { return std::string(readUtf8()); }
    std::vector<uint8_t> readBytes()
    {
        const auto bytes = readSized();
        return {bytes.begin(), bytes.end()};
    }
};

using tulm_wire::OrderedMap;
using tulm_wire::Wire;
using tulm_wire::wireRead;
using tulm_wire::wireWrite;

} // namespace corelib

template <>
struct tulm_wire::WireMinSize<corelib::CallbackRef> {
    static constexpr size_t value = 8;
};
template <>
struct tulm_wire::WireMinSize<corelib::EventSinkRef> {
    static constexpr size_t value = 4;
};

template <>
struct tulm_wire::Wire<corelib::CallbackRef> {
    static void write(corelib::WireWriter& w, const corelib::CallbackRef& v) { w.writeI64(v.handle); }
    static corelib::CallbackRef read(corelib::WireReader& r) { return {r.readI64()}; }
};

// A sink travels as the decimal text of its channel number.
template <>
struct tulm_wire::Wire<corelib::EventSinkRef> {
    static void write(corelib::WireWriter& w, const corelib::EventSinkRef& v)
    {
        w.writeText(std::to_string(v.channel));
    }
    static corelib::EventSinkRef read(corelib::WireReader& r)
    {
        const std::string text = r.readText();
        if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
            throw corelib::WireError("event sink is not a channel number");
        return {std::stoll(text)};
    }
};

namespace corelib {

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
// Declared first so each can print the others nested inside it (an optional list).
template <typename T> std::string wireToText(const std::optional<T>& v);
template <typename T> std::string wireToText(const std::vector<T>& v);
template <typename A, typename B> std::string wireToText(const std::pair<A, B>& p);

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
std::string wireToText(const OrderedMap<std::string, V>& m)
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
