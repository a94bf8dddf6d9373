#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib {

// "a / b//c/" → "a/b/c": segments trimmed, empty ones dropped; empty when nothing is left.
std::string normalizeTagPath(std::string_view path);
// Normalized, without empty or repeated paths, in the order given.
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);
// The tags a list filters by: `tag` and then `tags`, normalized.
std::vector<std::string> filterTags(const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::string>& tag);

} // namespace corelib
