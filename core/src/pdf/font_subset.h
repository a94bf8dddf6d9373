#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// writeFontSubsets with the cut faces kept in a folder between calls and between processes:
// cutting a face out of a CJK collection takes 0.1 s to seconds, so a face already cut for every
// character a text uses is linked into the job again. A cut belongs to the font file it came
// from as it was then (path, device, inode, size and modification time): a file replaced or
// changed is cut anew. Each cut is two files, "<face key>-<id>.otf" and its sorted code points
// ".cps", each put in place whole (written beside, then renamed), so several processes may
// share the folder; two cutting the same face at once may both cut it.
//
// Nothing is held in memory between calls: a large cut takes hundreds of megabytes while it is
// made, which is why the application has this done in a process of its own.
class FontSubsetCache {
public:
    // What the kept cuts may take on disk in all; the least recently used go first.
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(128) << 20;

    explicit FontSubsetCache(std::filesystem::path keptFolder,
                             uint64_t maxBytes = kDefaultMaxBytes);

    std::vector<std::filesystem::path> write(const std::vector<std::filesystem::path>& sources,
                                             const std::vector<std::string>& families,
                                             std::string_view text,
                                             const std::filesystem::path& folder);

    // Faces this object cut (not answered from what was kept), and the bytes kept now.
    size_t cuts() const { return m_cuts; }
    uint64_t keptBytes() const;

private:
    // Takes the least recently used cuts away until the rest fit.
    void trim() const;

    std::filesystem::path m_folder;
    uint64_t m_maxBytes;
    size_t m_cuts = 0;
};

} // namespace corelib::pdf
