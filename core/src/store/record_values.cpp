/*
 * Small helpers for values that go into records or arrive as text: times, random ids, ASCII checks
 * and number parsing. The two JSON limit checks share one scanner that skips string contents and
 * stops as soon as a limit is passed; they count tokens without building a tree and do not
 * validate the syntax.
 */
#include "store/record_values.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

namespace corelib {

int64_t systemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(int64_t ms) {
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1
    // ms, which becomes -1 s and 999 ms, printed as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millis));
    return buffer;
}

// Returns the prefix and 24 hex digits, 12 from the low 48 bits of each of two draws. The engine
// is per thread, so no lock is needed, and it is seeded once, on the thread's first call.
std::string randomId(char prefix) {
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           unsigned(systemNowMs() & 0xFFFFFFFF)};
        return std::mt19937_64(seed);
    }());
    static const char* const kHex = "0123456789abcdef";
    std::string id(1, prefix);
    for (int part = 0; part < 2; ++part) {
        uint64_t bits = engine();
        for (int k = 0; k < 12; ++k) {
            id += kHex[bits & 0xF];
            bits >>= 4;
        }
    }
    return id;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep negative char values out of tolower, where they would be undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isDecimal(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, as isDecimal checks, though empty text gives 0. Values too large stop at
// INT64_MAX instead of overflowing: the test before each step leaves room for ten times the value
// plus a 9.
int64_t parseOffset(std::string_view s) {
    int64_t value = 0;
    for (const char c : s) {
        if (value > (INT64_MAX - 9) / 10)
            return INT64_MAX;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string trimmedAscii(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

namespace {

// Calls `visit` with each character of `json` outside strings (a string's opening quote
// included; its contents and closing quote are passed over) until `visit` returns true.
template <typename Visit>
bool anyOutsideStrings(std::string_view json, Visit&& visit) {
    // An escaped character never ends the string, so in "a\"b" the middle quote is skipped. A
    // string left open swallows the rest of the text.
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (visit(c))
            return true;
        // Set after the visit, which is how the opening quote still reaches the visitor.
        inString = c == '"';
    }
    return false;
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':';
}

} // namespace

// True when anything but a closing bracket appears inside `limit` open containers. With a limit of
// 1, [] passes, while [1] and [[]] exceed it.
bool exceedsJsonDepth(std::string_view json, int limit) {
    int depth = 0;
    return anyOutsideStrings(json, [&](char c) {
        if (isSeparator(c))
            return false;
        if (c == ']' || c == '}') {
            // A stray closing bracket must not take the depth below zero, which would allow extra
            // nesting later.
            if (depth > 0)
                --depth;
            return false;
        }
        // A key or value starts (or goes on) here.
        if (depth >= limit)
            return true;
        if (c == '[' || c == '{')
            ++depth;
        return false;
    });
}

// Counts keys, values and containers alike: {"a":12} makes 3, for the brace, the key and the
// number, whose 2 continues the token begun by 1. It passes a limit of 3 and exceeds 2.
bool exceedsJsonValues(std::string_view json, size_t limit) {
    size_t count = 0;
    // Whether the last character outside strings ends a token, so what follows starts another.
    bool between = true;
    return anyOutsideStrings(json, [&](char c) {
        if (isSeparator(c) || c == ']' || c == '}') {
            between = true;
            return false;
        }
        // A key or value starts here; the letters and digits of a literal go on with it.
        if ((c == '"' || c == '[' || c == '{' || between) && ++count > limit)
            return true;
        between = c == '[' || c == '{';
        return false;
    });
}

} // namespace corelib
