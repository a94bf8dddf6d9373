#pragma once

#include "wire_format.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corelib::utf8 {

// Decodes the sequence at `i`; an invalid byte decodes as U+FFFD of length 1.
inline char32_t decode(std::string_view s, size_t i, int& length) {
    const auto b0 = uint8_t(s[i]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    int n = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        length = 1;
        return 0xFFFD;
    }
    if (i + size_t(n) > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    for (int k = 1; k < n; ++k) {
        const auto b = uint8_t(s[i + size_t(k)]);
        if ((b & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    length = n;
    return cp;
}

inline void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One code point and where it sits in the text.
struct CodePoint {
    char32_t c;
    size_t start;
    size_t end;
};

inline std::vector<CodePoint> codePoints(std::string_view s) {
    std::vector<CodePoint> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        int length = 1;
        const char32_t c = decode(s, i, length);
        out.push_back({c, i, i + size_t(length)});
        i += size_t(length);
    }
    return out;
}

// The text with every byte that does not start a well-formed sequence (strict UTF-8, as the
// bridge requires) replaced by U+FFFD; a valid text comes back as it is.
inline std::string withValidUtf8(std::string_view s) {
    if (tulm_wire::isValidUtf8(s.data(), s.size()))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = uint8_t(s[i]);
        const size_t n = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
        if (i + n <= s.size() && tulm_wire::isValidUtf8(s.data() + i, n)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace corelib::utf8
