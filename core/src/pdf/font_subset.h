#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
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

// writeFontSubsets with the cut faces kept between calls: cutting a face out of a CJK
// collection takes 0.1 to 0.3 s, so a face already cut for every character a text uses is
// written again from memory. A cut belongs to the font file it came from as it was then
// (device, inode, size and modification time): a file replaced or changed is cut anew.
// Thread-safe; two exports cutting the same face at once may both cut it.
class FontSubsetCache {
public:
    // What the kept cuts may hold in all; the least recently used go first.
    static constexpr size_t kDefaultMaxBytes = size_t(24) << 20;

    explicit FontSubsetCache(size_t maxBytes = kDefaultMaxBytes);

    std::vector<std::filesystem::path> write(const std::vector<std::filesystem::path>& sources,
                                             const std::vector<std::string>& families,
                                             std::string_view text,
                                             const std::filesystem::path& folder);

    // Faces cut so far (not answered from what was kept), and the bytes kept now.
    size_t cuts() const;
    size_t keptBytes() const;

private:
    using FileId = std::tuple<std::string, dev_t, ino_t, off_t, int64_t>;
    struct Cut {
        std::vector<uint32_t> codePoints; // sorted, each once
        std::shared_ptr<const std::string> bytes;
        uint64_t lastUse = 0;
    };
    struct Face {
        unsigned int index;
        std::string family;
    };

    void keep(const std::pair<FileId, unsigned int>& key, const std::vector<uint32_t>& codePoints,
              const std::shared_ptr<const std::string>& bytes);

    mutable std::mutex m_mutex;
    size_t m_maxBytes;
    size_t m_keptBytes = 0;
    size_t m_cuts = 0;
    uint64_t m_clock = 0;
    std::map<FileId, std::vector<Face>> m_faces;
    std::map<std::pair<FileId, unsigned int>, std::vector<Cut>> m_kept;
};

} // namespace corelib::pdf
