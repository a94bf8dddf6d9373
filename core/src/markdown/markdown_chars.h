#pragma once

#include <cstdint>

// Character classes of the Markdown scanners, on UTF-16 code units.
namespace corelib::md {

inline bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}
inline bool isLineEnd(char16_t c) {
    return c == u'\n' || c == u'\r';
}
inline bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
inline bool isAsciiAlpha(char16_t c) {
    return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
}
inline bool isAsciiAlnum(char16_t c) {
    return isAsciiDigit(c) || isAsciiAlpha(c);
}
inline char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c;
}

inline bool isAsciiPunct(char16_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Unicode whitespace as emphasis flanking sees it (line ends count as whitespace).
inline bool isUnicodeWhitespace(char16_t c) {
    if (c < 0x80)
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// ASCII punctuation plus the common Unicode punctuation blocks (general, CJK, full-width).
inline bool isUnicodePunct(char16_t c) {
    if (c < 0x80)
        return isAsciiPunct(c);
    return (c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 &&
            c != 0xB9 && c != 0xBA && c != 0xBC && c != 0xBD && c != 0xBE) ||
           c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x3014 && c <= 0x301F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65);
}

} // namespace corelib::md
