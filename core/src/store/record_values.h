#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corelib {

// Values the stored records hold and the calls' arguments are read as.

int64_t systemNowMs();
// UTC with milliseconds and "Z", e.g. 2024-05-01T12:34:56.789Z.
std::string isoTime(int64_t ms);
// A prefix letter and random hex: never all digits, so the application never takes an
// identifier for an offset cursor.
std::string randomId(char prefix);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool isDecimal(std::string_view s);
// A decimal text (see isDecimal) as a number, INT64_MAX when it is larger.
int64_t parseOffset(std::string_view s);
std::string trimmedAscii(std::string_view s);

// How deep a stored property map (a note's meta, a site's configuration) may nest: no key or
// value inside this many arrays and objects, the map itself counting. The application's
// property editor stops at the same depth, and walks over a map recurse at most this deep.
inline constexpr int kMaxPropertyDepth = 256;

// Whether some key or value of a JSON text lies inside `limit` or more arrays and objects. A
// linear scan of the brackets outside strings, so the text need not be valid JSON.
bool exceedsJsonDepth(std::string_view json, int limit);

// How many keys and values a stored property map may hold, the map itself counting: the
// application's property editor reads no more.
inline constexpr size_t kMaxPropertyValues = 100'000;

// Whether a JSON text holds more than `limit` keys and values (each key, each value, each array
// and object). A linear scan outside strings, so the text need not be valid JSON.
bool exceedsJsonValues(std::string_view json, size_t limit);

} // namespace corelib
