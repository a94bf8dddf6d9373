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
// What one note may carry when its tags come from outside (an import): at most kMaxNoteTags
// paths, each at most kMaxTagSegments deep and kMaxTagBytes long. Every tag is stored with its
// ancestors, so a deeper or longer path would multiply rows.
inline constexpr size_t kMaxNoteTags = 200;
inline constexpr size_t kMaxTagSegments = 16;
inline constexpr size_t kMaxTagBytes = 1024;
// Normalized as normalizeTags does; a path too deep keeps its first segments, one too long is
// cut (on a character boundary), and paths past the count are dropped.
std::vector<std::string> boundedTags(const std::vector<std::string>& tags);
// The tags a list filters by: `tag` and then `tags`, normalized.
std::vector<std::string> filterTags(const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::string>& tag);

} // namespace corelib
