#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corelib {

// UTC with milliseconds and "Z", e.g. 2024-05-01T12:34:56.789Z.
std::string isoTime(int64_t ms);
// A prefix letter and random hex: never all digits, so the application never takes a note
// identifier for an offset cursor.
std::string randomId(char prefix);
// Tag paths as stored: segments trimmed, empty ones dropped, duplicates left out.
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);

} // namespace corelib
