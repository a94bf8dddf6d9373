#include "notes/search_tokenizer.h"

#include "notes/utf8.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace corelib {

namespace {

enum class CharClass { separator, word, cjk };

bool isCjk(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF && c != 0x30FB) || // kana (without the middle dot)
           (c >= 0x31F0 && c <= 0x31FF) ||                // katakana extension
           (c >= 0x3400 && c <= 0x4DBF) ||                // Han extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||                // Han
           (c >= 0xAC00 && c <= 0xD7AF) ||                // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||                // Han compatibility
           (c >= 0xFF66 && c <= 0xFF9F) ||                // half-width katakana
           (c >= 0x20000 && c <= 0x3134F);                // Han extensions B and later
}

CharClass classify(char32_t c) {
    if (c < 0x80) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return CharClass::word;
        return CharClass::separator;
    }
    if (isCjk(c))
        return CharClass::cjk;
    if (c >= 0xFF10 && c <= 0xFF19)
        return CharClass::word; // full-width digits
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
        return CharClass::word; // full-width Latin letters
    const bool punctuationOrSymbol = c <= 0xBF || c == 0xD7 || c == 0xF7 ||
                                     (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x2E00 && c <= 0x2E7F) ||
                                     (c >= 0x3000 && c <= 0x303F) || c == 0x30FB ||
                                     (c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFE00 && c <= 0xFE6F) ||
                                     (c >= 0xFF00 && c <= 0xFF65) || (c >= 0xFFF0 && c <= 0xFFFF) ||
                                     (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0xE0000);
    return punctuationOrSymbol ? CharClass::separator : CharClass::word;
}

char32_t fold(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xFF10 && c <= 0xFF19)
        return c - 0xFF10 + '0';
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c - 0xFF21 + 'a';
    if (c >= 0xFF41 && c <= 0xFF5A)
        return c - 0xFF41 + 'a';
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0)
        return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1)
        return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0)
        return c + 1;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x179 && c <= 0x17E && c % 2 == 1)
        return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

bool isAsciiWord(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Longer words are cut: nobody searches for a 200-character run, and it would bloat the index.
constexpr size_t kMaxWordBytes = 64;

// FTS5 glue: the tokenizer has no per-table state.
struct Fts5Instance {};

int fts5Create(void*, const char**, int, Fts5Tokenizer** out) {
    *out = reinterpret_cast<Fts5Tokenizer*>(new (std::nothrow) Fts5Instance);
    return *out ? SQLITE_OK : SQLITE_NOMEM;
}

void fts5Delete(Fts5Tokenizer* tokenizer) {
    delete reinterpret_cast<Fts5Instance*>(tokenizer);
}

struct Fts5Callback {
    void* context;
    int (*token)(void*, int, const char*, int, int, int);
};

int fts5Sink(void* context, const char* token, int length, int start, int end, bool) {
    auto* callback = static_cast<Fts5Callback*>(context);
    return callback->token(callback->context, 0, token, length, start, end);
}

int fts5Tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int length,
                 int (*token)(void*, int, const char*, int, int, int)) {
    Fts5Callback callback{context, token};
    return SearchTokenizer::tokenize(std::string_view(text, size_t(length > 0 ? length : 0)),
                                     &callback, fts5Sink, (flags & FTS5_TOKENIZE_QUERY) == 0);
}

} // namespace

int SearchTokenizer::tokenize(std::string_view text, void* context, Sink sink, bool runEnds) {
    std::string word;
    int wordStart = -1;
    int wordEnd = -1;
    // The previous character of the CJK run being walked, and the run's length so far.
    int cjkStart = -1;
    int cjkEnd = -1;
    int cjkRun = 0;
    int rc = 0;

    auto flushWord = [&]() -> int {
        if (wordStart < 0)
            return 0;
        const int r = sink(context, word.data(), int(word.size()), wordStart, wordEnd, false);
        word.clear();
        wordStart = -1;
        return r;
    };
    // The run's last character is a token of its own: every character of a run then begins a
    // token (a pair, or this one), so one character finds the run that ends with it.
    auto endCjkRun = [&]() -> int {
        int r = 0;
        if (cjkRun == 1 || (cjkRun > 1 && runEnds))
            r = sink(context, text.data() + cjkStart, cjkEnd - cjkStart, cjkStart, cjkEnd, true);
        cjkStart = -1;
        cjkRun = 0;
        return r;
    };

    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Most of most notes is ASCII: taken a run at a time, without decoding.
            if ((rc = endCjkRun()))
                return rc;
            if (!isAsciiWord(byte)) {
                if ((rc = flushWord()))
                    return rc;
                ++i;
                continue;
            }
            if (wordStart < 0)
                wordStart = int(i);
            size_t end = i;
            while (end < text.size() && isAsciiWord(static_cast<unsigned char>(text[end])))
                ++end;
            if (word.size() < kMaxWordBytes) {
                const size_t from = word.size();
                word.append(text.data() + i, std::min(end - i, kMaxWordBytes - from));
                for (size_t k = from; k < word.size(); ++k)
                    if (word[k] >= 'A' && word[k] <= 'Z')
                        word[k] = char(word[k] + 32);
            }
            wordEnd = int(end);
            i = end;
            continue;
        }
        int length = 1;
        const char32_t c = utf8::decode(text, i, length);
        const int start = int(i);
        const int end = start + length;
        const CharClass cls = classify(c);
        if (cls == CharClass::cjk) {
            if ((rc = flushWord()))
                return rc;
            if (cjkStart >= 0 &&
                (rc = sink(context, text.data() + cjkStart, end - cjkStart, cjkStart, end, true)))
                return rc;
            cjkStart = start;
            cjkEnd = end;
            ++cjkRun;
        } else {
            if ((rc = endCjkRun()))
                return rc;
            if (cls == CharClass::word) {
                if (wordStart < 0)
                    wordStart = start;
                wordEnd = end;
                if (word.size() < kMaxWordBytes)
                    utf8::append(word, fold(c));
            } else if ((rc = flushWord())) {
                return rc;
            }
        }
        i += size_t(length);
    }
    if ((rc = flushWord()))
        return rc;
    return endCjkRun();
}

std::vector<SearchTokenizer::Token> SearchTokenizer::tokens(std::string_view text) {
    std::vector<Token> out;
    tokenize(text, &out,
             [](void* context, const char* token, int length, int start, int end, bool cjk) {
                 static_cast<std::vector<Token>*>(context)->push_back(
                     Token{std::string(token, size_t(length)), start, end, cjk});
                 return 0;
             });
    return out;
}

fts5_tokenizer* SearchTokenizer::fts5Tokenizer() {
    static fts5_tokenizer tokenizer{fts5Create, fts5Delete, fts5Tokenize};
    return &tokenizer;
}

} // namespace corelib
