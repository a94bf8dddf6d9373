/*
 * Brings tag paths into one spelling and lists of them into a form without repeats. The list
 * functions compare paths only after normalizeTagPath, so "a/b" and " a / b" count as one tag.
 */
#include "tags/tag_paths.h"

#include "store/record_values.h"

#include <algorithm>
#include <unordered_set>

namespace corelib {

std::string normalizeTagPath(std::string_view path) {
    std::string out;
    size_t start = 0;
    // The last turn has end at path.size(), which moves start one past it and ends the loop. An
    // empty path takes one turn and adds nothing.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string segment = trimmedAscii(path.substr(start, end - start));
        if (!segment.empty()) {
            if (!out.empty())
                out += '/';
            out += segment;
        }
        start = end + 1;
    }
    return out;
}

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const auto& tag : tags) {
        std::string path = normalizeTagPath(tag);
        if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(std::move(path));
    }
    return out;
}

std::vector<std::string> boundedTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& tag : tags) {
        if (out.size() >= kMaxNoteTags)
            break;
        std::string path = normalizeTagPath(tag);
        size_t segments = 1;
        for (size_t at = 0; at < path.size(); ++at) {
            // Counting starts at 1, so the 16th slash makes 17 and the path is cut just before it.
            if (path[at] == '/' && ++segments > kMaxTagSegments) {
                path.resize(at);
                break;
            }
        }
        if (path.size() > kMaxTagBytes) {
            size_t end = kMaxTagBytes;
            // Bytes of the form 10xxxxxx continue a UTF-8 character. If path[1024] is one, end
            // moves back to the character's first byte, and the whole character is dropped.
            while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80)
                --end;
            // The cut may leave a slash or a blank at the end, hence the second normalizing.
            path = normalizeTagPath(std::string_view(path).substr(0, end));
        }
        if (!path.empty() && seen.insert(path).second)
            out.push_back(std::move(path));
    }
    return out;
}

std::vector<std::string> filterTags(const std::optional<std::vector<std::string>>& tags,
                                    const std::optional<std::string>& tag) {
    std::vector<std::string> all;
    if (tag)
        all.push_back(*tag);
    if (tags)
        all.insert(all.end(), tags->begin(), tags->end());
    return normalizeTags(all);
}

} // namespace corelib
