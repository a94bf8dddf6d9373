#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corelib::pdf {

// Writes into `folder` the faces of the font files `sources` (collections included) whose
// family is one of `families`, each cut down to the glyphs `text` needs. The typesetter then
// reads a few kilobytes instead of whole CJK collections, which it otherwise parses on every run
// and subsets itself at a cost of seconds. Answers the files written; a face that cannot be cut
// is left out (the caller offers the whole file instead).
std::vector<std::filesystem::path> writeFontSubsets(const std::vector<std::filesystem::path>& sources,
                                                    const std::vector<std::string>& families,
                                                    std::string_view text,
                                                    const std::filesystem::path& folder);

} // namespace corelib::pdf
