#pragma once

#include "notes/utf8.h"

#include <optional>
#include <string_view>

// How Chinese and Japanese text is set: without spaces between its words.
namespace corelib::md {

// Han, kana, bopomofo, CJK punctuation and symbols, full-width forms. Hangul is not among them:
// Korean puts spaces between its words.
inline bool isSpacelessCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x303F) ||  // radicals, ideographic description, CJK punctuation
           (c >= 0x3041 && c <= 0x312F) ||  // kana, bopomofo
           (c >= 0x3190 && c <= 0x31FF) ||  // kanbun, bopomofo extension, strokes, katakana ext.
           (c >= 0x3200 && c <= 0x4DBF) ||  // enclosed CJK, compatibility, Han extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||  // Han
           (c >= 0xF900 && c <= 0xFAFF) ||  // Han compatibility
           (c >= 0xFE10 && c <= 0xFE1F) ||  // vertical forms
           (c >= 0xFE30 && c <= 0xFE4F) ||  // CJK compatibility forms
           (c >= 0xFF01 && c <= 0xFF60) ||  // full-width forms
           (c >= 0xFFE0 && c <= 0xFFE6) ||  // full-width signs
           (c >= 0x20000 && c <= 0x3134F);  // Han extensions B and later
}

// Punctuation CJK text shares with Latin text (dashes, ellipses, quotes, middle dot): it takes
// the side of the text it stands next to.
inline bool isSharedCjkPunctuation(char32_t c) {
    return c == 0x00B7 || c == 0x2014 || c == 0x2015 || c == 0x2018 || c == 0x2019 ||
           c == 0x201C || c == 0x201D || c == 0x2026 || c == 0x2E3A || c == 0x2E3B;
}

// The code point that ends `text` before byte `end`, and where it starts; 0 when there is none.
inline char32_t codePointBefore(std::string_view text, size_t end, size_t* start = nullptr) {
    if (end == 0)
        return 0;
    size_t at = end - 1;
    while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    int length = 1;
    char32_t c = utf8::decode(text, at, length);
    if (at + size_t(length) != end) {
        at = end - 1;
        c = 0xFFFD;
    }
    if (start)
        *start = at;
    return c;
}

// Whether the side of `text` that meets a line break (its end when `before`, else its start)
// is CJK text: a CJK character, maybe behind shared punctuation. Nullopt when the text is all
// shared punctuation (the answer lies further on).
inline std::optional<bool> cjkAtEdge(std::string_view text, bool before) {
    if (before) {
        size_t end = text.size();
        while (end > 0) {
            size_t start = 0;
            const char32_t c = codePointBefore(text, end, &start);
            if (!isSharedCjkPunctuation(c))
                return isSpacelessCjk(c);
            end = start;
        }
        return std::nullopt;
    }
    for (size_t at = 0; at < text.size();) {
        int length = 1;
        const char32_t c = utf8::decode(text, at, length);
        if (!isSharedCjkPunctuation(c))
            return isSpacelessCjk(c);
        at += size_t(length);
    }
    return std::nullopt;
}

} // namespace corelib::md
