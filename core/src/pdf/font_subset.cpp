#include "pdf/font_subset.h"

#include "notes/utf8.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>

namespace corelib::pdf {

namespace fs = std::filesystem;

namespace {

template <typename T, void (*Free)(T*)> struct HbDeleter {
    void operator()(T* p) const { Free(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using HbFace = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Input = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

std::string nameOf(hb_face_t* face, hb_ot_name_id_t id) {
    unsigned int size = 256;
    char buffer[256];
    const unsigned int full =
        hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &size, buffer);
    return full == 0 ? std::string() : std::string(buffer, size);
}

// Every code point of `text`, sorted, each once.
std::vector<uint32_t> codePointsOf(std::string_view text) {
    std::vector<uint32_t> points;
    points.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int length = 1;
        points.push_back(uint32_t(utf8::decode(text, i, length)));
        i += size_t(length);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

Input subsetInput(const std::vector<uint32_t>& codePoints) {
    Input input(hb_subset_input_create_or_fail());
    if (!input)
        return input;
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (const uint32_t cp : codePoints)
        hb_set_add(unicodes, hb_codepoint_t(cp));
    // The typographic family names too: the typesetter groups faces by them.
    hb_set_t* names = hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_ID);
    hb_set_add(names, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    hb_set_add(names, HB_OT_NAME_ID_TYPOGRAPHIC_SUBFAMILY);
    // Glyphs keep their numbers: in these CID-keyed fonts a glyph's number is its CID, which the
    // typesetter maps back to the text (renumbered glyphs print right but copy as nothing).
    hb_subset_input_set_flags(input.get(), hb_subset_input_get_flags(input.get()) |
                                               HB_SUBSET_FLAGS_RETAIN_GIDS);
    return input;
}

std::string familyOf(hb_face_t* face) {
    std::string family = nameOf(face, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    return family.empty() ? nameOf(face, HB_OT_NAME_ID_FONT_FAMILY) : family;
}

bool writeFile(const fs::path& target, const std::string& bytes) {
    std::ofstream file(target, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return file.good();
}

} // namespace

FontSubsetCache::FontSubsetCache(size_t maxBytes) : m_maxBytes(maxBytes) {}

size_t FontSubsetCache::cuts() const {
    std::lock_guard lock(m_mutex);
    return m_cuts;
}

size_t FontSubsetCache::keptBytes() const {
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

std::vector<fs::path> FontSubsetCache::write(const std::vector<fs::path>& sources,
                                             const std::vector<std::string>& families,
                                             std::string_view text, const fs::path& folder) {
    std::vector<fs::path> written;
    const std::vector<uint32_t> codePoints = codePointsOf(text);
    Input input; // made on the first face that has to be cut
    int count = 0;
    for (const fs::path& source : sources) {
        struct stat info{};
        if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const FileId id{source.string(), info.st_dev, info.st_ino, info.st_size,
                        int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
        Blob blob; // mapped only when a face has to be read
        auto mapped = [&]() -> hb_blob_t* {
            if (!blob)
                blob.reset(hb_blob_create_from_file_or_fail(source.c_str()));
            return blob.get();
        };

        std::optional<std::vector<Face>> faces;
        {
            std::lock_guard lock(m_mutex);
            // What was kept of an older version of the file goes.
            for (auto it = m_faces.begin(); it != m_faces.end();)
                it = std::get<0>(it->first) == std::get<0>(id) && it->first != id ? m_faces.erase(it) : std::next(it);
            for (auto it = m_kept.begin(); it != m_kept.end();) {
                if (std::get<0>(it->first.first) == std::get<0>(id) && it->first.first != id) {
                    for (const Cut& cut : it->second)
                        m_keptBytes -= cut.bytes->size();
                    it = m_kept.erase(it);
                } else {
                    ++it;
                }
            }
            if (const auto it = m_faces.find(id); it != m_faces.end())
                faces = it->second;
        }
        if (!faces) {
            if (!mapped())
                continue;
            faces.emplace();
            const unsigned int total = hb_face_count(blob.get());
            for (unsigned int index = 0; index < total; ++index) {
                HbFace face(hb_face_create(blob.get(), index));
                faces->push_back({index, familyOf(face.get())});
            }
            std::lock_guard lock(m_mutex);
            m_faces[id] = *faces;
        }

        for (const Face& face : *faces) {
            if (std::find(families.begin(), families.end(), face.family) == families.end())
                continue;
            const auto key = std::make_pair(id, face.index);
            std::shared_ptr<const std::string> bytes;
            {
                std::lock_guard lock(m_mutex);
                if (const auto it = m_kept.find(key); it != m_kept.end()) {
                    for (Cut& cut : it->second) {
                        if (std::includes(cut.codePoints.begin(), cut.codePoints.end(),
                                          codePoints.begin(), codePoints.end())) {
                            cut.lastUse = ++m_clock;
                            bytes = cut.bytes;
                            break;
                        }
                    }
                }
            }
            if (!bytes) {
                if (!input)
                    input = subsetInput(codePoints);
                if (!input || !mapped())
                    continue;
                HbFace original(hb_face_create(blob.get(), face.index));
                HbFace subset(hb_subset_or_fail(original.get(), input.get()));
                if (!subset)
                    continue;
                Blob data(hb_face_reference_blob(subset.get()));
                unsigned int size = 0;
                const char* raw = hb_blob_get_data(data.get(), &size);
                bytes = std::make_shared<const std::string>(raw, size);
                keep(key, codePoints, bytes);
            }
            const fs::path target = folder / ("subset-" + std::to_string(++count) + ".otf");
            if (writeFile(target, *bytes))
                written.push_back(target);
        }
    }
    return written;
}

void FontSubsetCache::keep(const std::pair<FileId, unsigned int>& key,
                           const std::vector<uint32_t>& codePoints,
                           const std::shared_ptr<const std::string>& bytes) {
    std::lock_guard lock(m_mutex);
    ++m_cuts;
    if (bytes->size() > m_maxBytes)
        return;
    m_kept[key].push_back({codePoints, bytes, ++m_clock});
    m_keptBytes += bytes->size();
    while (m_keptBytes > m_maxBytes) {
        // The least recently used cut of all goes.
        std::vector<Cut>* oldestList = nullptr;
        size_t oldest = 0;
        for (auto& [_, cuts] : m_kept)
            for (size_t i = 0; i < cuts.size(); ++i)
                if (!oldestList || cuts[i].lastUse < (*oldestList)[oldest].lastUse) {
                    oldestList = &cuts;
                    oldest = i;
                }
        m_keptBytes -= (*oldestList)[oldest].bytes->size();
        oldestList->erase(oldestList->begin() + std::ptrdiff_t(oldest));
    }
    std::erase_if(m_kept, [](const auto& entry) { return entry.second.empty(); });
}

std::vector<fs::path> writeFontSubsets(const std::vector<fs::path>& sources,
                                       const std::vector<std::string>& families,
                                       std::string_view text, const fs::path& folder) {
    FontSubsetCache once(0);
    return once.write(sources, families, text, folder);
}

} // namespace corelib::pdf
