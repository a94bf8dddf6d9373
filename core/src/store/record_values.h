#pragma once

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

} // namespace corelib
