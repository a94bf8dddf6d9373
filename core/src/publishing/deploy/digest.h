#pragma once

#include <string>
#include <string_view>

namespace corelib::publishing {

// Lower-case hex digests, as the hosting platforms want them.
std::string sha1Hex(std::string_view data);
std::string hmacSha1Hex(std::string_view key, std::string_view data);

} // namespace corelib::publishing
