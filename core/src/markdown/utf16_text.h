#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Small helpers for the UTF-16 note text the application shares with the core.
namespace corelib::md {

// UTF-8 of UTF-16 units; an unpaired surrogate becomes U+FFFD.
inline std::string utf16ToUtf8(const char16_t* s, size_t n) {
    std::string out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A 64-bit hash of the text's units, never 0 (0 means "no handle" to the application).
inline uint64_t contentHash(const char16_t* s, size_t n) {
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t h = 0x243F6A8885A308D3ull ^ (uint64_t(n) * k2);
    auto mix = [&](uint64_t w) {
        w *= k2;
        w = (w << 31) | (w >> 33);
        w *= k1;
        h ^= w;
        h = ((h << 27) | (h >> 37)) * 5 + 0x52DCE729;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    const size_t size = n * 2;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        mix(w);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes + i, size - i);
    mix(tail ^ (uint64_t(size - i) << 56));
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h == 0 ? 1 : h;
}

} // namespace corelib::md
