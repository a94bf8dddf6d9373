#pragma once

// The bridge's byte layout, written once for both sides: little-endian numbers with no alignment
// or padding, texts as a u32 length and UTF-8, byte strings as a u32 length and the bytes,
// optionals with a presence byte, lists and maps with a u32 count, pairs and records as their
// fields in order, enumerations and union tags as i32.
//
// Knows nothing of Qt or of either side's error types. Each side supplies where written bytes go
// (an Encoder's derived class) and how a malformed message fails (a Decoder's error policy), and
// adds codecs for its own container types on top of SequenceCodec.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tulm_wire {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool isValidUtf8(const char* data, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII, the common case, eight bytes at a time.
        while (i + 8 <= length) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= length)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= length || (s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

// Writes values into the byte store of Derived, which provides putByte(uint8_t) and
// putBytes(const uint8_t*, size_t).
template <typename Derived>
class Encoder {
public:
    void writeU8(uint8_t v) { self().putByte(v); }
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
    // A byte string or a text already in UTF-8: its u32 length, then the bytes.
    void writeSized(const void* data, size_t length)
    {
        writeU32(uint32_t(length));
        if (length)
            self().putBytes(static_cast<const uint8_t*>(data), length);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    template <typename U>
    void writeLe(U v)
    {
        uint8_t bytes[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i)
            bytes[i] = uint8_t(v >> (8 * i));
        self().putBytes(bytes, sizeof(U));
    }
};

// Reads values in place. Every read is bounds-checked; a malformed message fails through the
// error policy, whose functions do not return:
//   truncated(size_t needed, size_t position, size_t available)
//   countTooLarge(uint32_t count, size_t remaining)
//   invalidUtf8(uint32_t length)
//   trailingBytes(size_t position, size_t length)
//   badEnumIndex(const char* type, int32_t index)
//   badUnionTag(const char* type, int32_t tag)
template <typename Errors>
class Decoder {
public:
    Decoder(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}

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
    // A length-prefixed byte string, in place.
    std::basic_string_view<uint8_t> readSized()
    {
        const uint32_t length = readU32();
        need(length);
        const uint8_t* p = m_data + m_pos;
        m_pos += length;
        return {p, length};
    }
    // A length-prefixed text, in place, checked to be UTF-8.
    std::string_view readUtf8()
    {
        const uint32_t length = readU32();
        need(length);
        const char* p = reinterpret_cast<const char*>(m_data + m_pos);
        if (!isValidUtf8(p, length))
            Errors::invalidUtf8(length);
        m_pos += length;
        return {p, length};
    }
    // The count of a list or map, checked against what is left so a corrupt count cannot
    // reserve gigabytes before failing.
    uint32_t readCount(size_t minElementSize)
    {
        const uint32_t count = readU32();
        if (minElementSize && count > remaining() / minElementSize)
            Errors::countTooLarge(count, remaining());
        return count;
    }
    int32_t readEnumIndex(const char* type, int32_t valueCount)
    {
        const int32_t index = readI32();
        if (index < 0 || index >= valueCount)
            Errors::badEnumIndex(type, index);
        return index;
    }
    [[noreturn]] void failUnionTag(const char* type, int32_t tag) { Errors::badUnionTag(type, tag); }
    void expectEnd() const
    {
        if (m_pos != m_length)
            Errors::trailingBytes(m_pos, m_length);
    }

    size_t position() const { return m_pos; }
    size_t remaining() const { return m_length - m_pos; }
    bool atEnd() const { return m_pos == m_length; }

private:
    void need(size_t n) const
    {
        if (n > m_length - m_pos)
            Errors::truncated(n, m_pos, m_length - m_pos);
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

// A map that keeps its keys in the order they first arrived. Decoding a repeated key keeps its
// first position and takes the later value, so "first in wire order" means the same on both
// sides. Lookups are linear: these maps are small (one entry per space).
template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries)
    {
        for (const auto& [k, v] : entries)
            insert(k, v);
    }

    // Sets the value of `key`, appending the key when it is new.
    void insert(const K& key, V value)
    {
        if (auto it = find(key); it != end())
            it->second = std::move(value);
        else
            m_entries.emplace_back(key, std::move(value));
    }
    V& operator[](const K& key)
    {
        if (auto it = find(key); it != end())
            return it->second;
        m_entries.emplace_back(key, V{});
        return m_entries.back().second;
    }
    V value(const K& key, V fallback = V{}) const
    {
        const auto it = find(key);
        return it != end() ? it->second : fallback;
    }
    bool contains(const K& key) const { return find(key) != end(); }
    const V& at(const K& key) const
    {
        const auto it = find(key);
        if (it == end())
            throw std::out_of_range("no such key in the map");
        return it->second;
    }
    iterator find(const K& key)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->first == key)
                return it;
        return m_entries.end();
    }
    const_iterator find(const K& key) const
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->first == key)
                return it;
        return m_entries.end();
    }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    // Appends without looking for the key; the caller knows it is new.
    void appendNew(K key, V value) { m_entries.emplace_back(std::move(key), std::move(value)); }
    V& valueAt(size_t index) { return m_entries[index].second; }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<value_type> m_entries;
};

// Wire<T> writes and reads one kind of value with any side's encoder and decoder. The generated
// code adds records, enumerations and unions; each side adds its own text and container types.
template <typename T, typename = void>
struct Wire;

template <typename T, typename W>
void wireWrite(W& w, const T& v)
{
    Wire<T>::write(w, v);
}
template <typename T, typename R>
T wireRead(R& r)
{
    return Wire<T>::read(r);
}

// The fewest bytes one value of T takes on the wire. A list's count is checked against it, so a
// forged count cannot make the reader reserve far more than the bytes left could hold. Types a
// side adds (handles, its own strings) may specialise it; anything else counts as one byte.
template <typename T, typename = void>
struct WireMinSize {
    static constexpr size_t value = 1;
};
template <typename T>
struct WireMinSize<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static constexpr size_t value = sizeof(T);
};
template <>
struct WireMinSize<std::string> {
    static constexpr size_t value = 4;
};
template <typename T>
struct WireMinSize<std::vector<T>> {
    static constexpr size_t value = 4;
};
template <typename A, typename B>
struct WireMinSize<std::pair<A, B>> {
    static constexpr size_t value = WireMinSize<A>::value + WireMinSize<B>::value;
};

template <>
struct Wire<bool> {
    template <typename W>
    static void write(W& w, bool v) { w.writeBool(v); }
    template <typename R>
    static bool read(R& r) { return r.readBool(); }
};

// Every integer kind by its size and sign, so int64_t and qint64 (long and long long) share one
// layout.
template <typename T>
struct Wire<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    template <typename W>
    static void write(W& w, T v)
    {
        if constexpr (sizeof(T) == 1)
            w.writeU8(uint8_t(v));
        else if constexpr (sizeof(T) == 2)
            w.writeU16(uint16_t(v));
        else if constexpr (sizeof(T) == 4)
            w.writeU32(uint32_t(v));
        else
            w.writeU64(uint64_t(v));
    }
    template <typename R>
    static T read(R& r)
    {
        if constexpr (sizeof(T) == 1)
            return T(r.readU8());
        else if constexpr (sizeof(T) == 2)
            return T(r.readU16());
        else if constexpr (sizeof(T) == 4)
            return T(r.readU32());
        else
            return T(r.readU64());
    }
};

template <>
struct Wire<float> {
    template <typename W>
    static void write(W& w, float v) { w.writeF32(v); }
    template <typename R>
    static float read(R& r) { return r.readF32(); }
};

template <>
struct Wire<std::string> {
    template <typename W>
    static void write(W& w, const std::string& v) { w.writeSized(v.data(), v.size()); }
    template <typename R>
    static std::string read(R& r) { return std::string(r.readUtf8()); }
};

template <>
struct Wire<std::vector<uint8_t>> {
    template <typename W>
    static void write(W& w, const std::vector<uint8_t>& v) { w.writeSized(v.data(), v.size()); }
    template <typename R>
    static std::vector<uint8_t> read(R& r)
    {
        const auto bytes = r.readSized();
        return {bytes.begin(), bytes.end()};
    }
};

template <typename T>
struct Wire<std::optional<T>> {
    template <typename W>
    static void write(W& w, const std::optional<T>& v)
    {
        w.writeBool(v.has_value());
        if (v)
            wireWrite(w, *v);
    }
    template <typename R>
    static std::optional<T> read(R& r)
    {
        if (!r.readBool())
            return std::nullopt;
        return wireRead<T>(r);
    }
};

// A list: a u32 count, then each element. Any container with size, iteration, reserve and
// push_back; each side names its list types with it.
template <typename Container>
struct SequenceCodec {
    using Item = typename Container::value_type;
    template <typename W>
    static void write(W& w, const Container& list)
    {
        w.writeU32(uint32_t(list.size()));
        for (const auto& item : list)
            wireWrite(w, item);
    }
    template <typename R>
    static Container read(R& r)
    {
        const uint32_t count = r.readCount(WireMinSize<Item>::value);
        Container list;
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(wireRead<Item>(r));
        return list;
    }
};

template <typename T>
struct Wire<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> : SequenceCodec<std::vector<T>> {};

template <typename K, typename V>
struct WireMinSize<OrderedMap<K, V>> {
    static constexpr size_t value = 4;
};

// A map: a u32 count, then each key and value, in the map's order.
template <typename K, typename V>
struct Wire<OrderedMap<K, V>> {
    template <typename W>
    static void write(W& w, const OrderedMap<K, V>& m)
    {
        w.writeU32(uint32_t(m.size()));
        for (const auto& [k, v] : m) {
            wireWrite(w, k);
            wireWrite(w, v);
        }
    }
    template <typename R>
    static OrderedMap<K, V> read(R& r)
    {
        const uint32_t count = r.readCount(WireMinSize<K>::value + WireMinSize<V>::value);
        OrderedMap<K, V> m;
        std::map<K, size_t> positions; // keeps a long map's decoding from going quadratic
        for (uint32_t i = 0; i < count; ++i) {
            K key = wireRead<K>(r);
            V value = wireRead<V>(r);
            if (const auto it = positions.find(key); it != positions.end()) {
                m.valueAt(it->second) = std::move(value);
            } else {
                positions.emplace(key, m.size());
                m.appendNew(std::move(key), std::move(value));
            }
        }
        return m;
    }
};

template <typename A, typename B>
struct Wire<std::pair<A, B>> {
    template <typename W>
    static void write(W& w, const std::pair<A, B>& p)
    {
        wireWrite(w, p.first);
        wireWrite(w, p.second);
    }
    template <typename R>
    static std::pair<A, B> read(R& r)
    {
        A a = wireRead<A>(r);
        return {std::move(a), wireRead<B>(r)};
    }
};

} // namespace tulm_wire
