#include "pdf/font_subset.h"

#include "notes/utf8.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>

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

bool writeFile(const fs::path& target, std::string_view bytes) {
    // Never written through: the file there may be a link to a kept cut.
    std::error_code ec;
    fs::remove(target, ec);
    std::ofstream file(target, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    return file.good();
}

// Names one face of one version of a font file: FNV-1a over its path, identity, size,
// modification time and index.
std::string faceKey(const fs::path& source, const struct stat& info, unsigned int index) {
    uint64_t hash = 14695981039346656037ull;
    auto add = [&](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const unsigned char*>(data)[i];
            hash *= 1099511628211ull;
        }
    };
    const std::string path = source.string();
    add(path.data(), path.size() + 1);
    const uint64_t numbers[] = {uint64_t(info.st_dev), uint64_t(info.st_ino),
                                uint64_t(info.st_size), uint64_t(info.st_mtim.tv_sec),
                                uint64_t(info.st_mtim.tv_nsec), index};
    add(numbers, sizeof numbers);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::optional<std::vector<uint32_t>> readCodePoints(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint32_t> points(bytes.size() / 4);
    std::memcpy(points.data(), bytes.data(), bytes.size());
    return points;
}

// Puts a kept cut of the face `key` that holds every one of `codePoints` at `target` (a link,
// or a copy where no link can be made) and marks it used. False when none is kept.
bool useKept(const fs::path& keptFolder, const std::string& key,
             const std::vector<uint32_t>& codePoints, const fs::path& target) {
    std::vector<std::pair<uintmax_t, fs::path>> candidates; // smallest first
    std::error_code ec;
    for (fs::directory_iterator it(keptFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > key.size() + 1 && name.compare(0, key.size(), key) == 0 &&
            name[key.size()] == '-' && it->path().extension() == ".cps") {
            std::error_code sizeError;
            candidates.emplace_back(it->file_size(sizeError), it->path());
        }
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [size, file] : candidates) {
        const auto kept = readCodePoints(file);
        if (!kept || !std::includes(kept->begin(), kept->end(), codePoints.begin(), codePoints.end()))
            continue;
        fs::path cut = file;
        cut.replace_extension(".otf");
        std::error_code linkError;
        fs::remove(target, linkError);
        fs::create_hard_link(cut, target, linkError);
        if (linkError && !fs::copy_file(cut, target, linkError))
            continue; // taken away meanwhile
        fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
        return true;
    }
    return false;
}

std::string randomHex() {
    std::random_device random;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%08x%08x", random(), random());
    return hex;
}

// Keeps a new cut under the face's key; false when it could not be written.
bool keep(const fs::path& keptFolder, const std::string& key,
          const std::vector<uint32_t>& codePoints, std::string_view bytes) {
    const std::string stem = key + "-" + randomHex();
    const fs::path cut = keptFolder / (stem + ".otf");
    const fs::path points = keptFolder / (stem + ".cps");
    const fs::path part = keptFolder / (stem + ".part");
    std::error_code ec;
    if (!writeFile(part, bytes)) {
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, cut, ec);
    const std::string_view pointBytes(reinterpret_cast<const char*>(codePoints.data()),
                                      codePoints.size() * 4);
    if (ec || !writeFile(part, pointBytes)) {
        fs::remove(part, ec);
        fs::remove(cut, ec);
        return false;
    }
    fs::rename(part, points, ec);
    if (ec) {
        fs::remove(part, ec);
        fs::remove(cut, ec);
        return false;
    }
    // The code points' time is the cut's last use; set from the clock, finer than the file
    // system's own stamps, so cuts made in one run keep their order.
    fs::last_write_time(points, fs::file_time_type::clock::now(), ec);
    return true;
}

} // namespace

FontSubsetCache::FontSubsetCache(fs::path keptFolder, uint64_t maxBytes)
    : m_folder(std::move(keptFolder)), m_maxBytes(maxBytes) {}

std::vector<fs::path> FontSubsetCache::write(const std::vector<fs::path>& sources,
                                             const std::vector<std::string>& families,
                                             std::string_view text, const fs::path& folder) {
    std::vector<fs::path> written;
    const std::vector<uint32_t> codePoints = codePointsOf(text);
    const bool keeping = !m_folder.empty() && m_maxBytes > 0;
    std::error_code ec;
    if (keeping)
        fs::create_directories(m_folder, ec);
    Input input; // made on the first face that has to be cut
    bool keptNew = false;
    int count = 0;
    for (const fs::path& source : sources) {
        struct stat info{};
        if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Mapped, not read: only the pages of the faces used are touched.
        Blob blob(hb_blob_create_from_file_or_fail(source.c_str()));
        if (!blob)
            continue;
        const unsigned int total = hb_face_count(blob.get());
        for (unsigned int index = 0; index < total; ++index) {
            HbFace original(hb_face_create(blob.get(), index));
            const std::string family = familyOf(original.get());
            if (std::find(families.begin(), families.end(), family) == families.end())
                continue;
            const fs::path target = folder / ("subset-" + std::to_string(count + 1) + ".otf");
            const std::string key = keeping ? faceKey(source, info, index) : std::string();
            if (keeping && useKept(m_folder, key, codePoints, target)) {
                ++count;
                written.push_back(target);
                continue;
            }
            if (!input)
                input = subsetInput(codePoints);
            if (!input)
                continue;
            std::string bytes;
            {
                HbFace subset(hb_subset_or_fail(original.get(), input.get()));
                if (!subset)
                    continue;
                Blob data(hb_face_reference_blob(subset.get()));
                unsigned int size = 0;
                const char* raw = hb_blob_get_data(data.get(), &size);
                bytes.assign(raw, size);
            }
            ++m_cuts;
            if (!writeFile(target, bytes))
                continue;
            ++count;
            written.push_back(target);
            if (keeping && bytes.size() + codePoints.size() * 4 <= m_maxBytes)
                keptNew = keep(m_folder, key, codePoints, bytes) || keptNew;
        }
    }
    if (keptNew)
        trim();
    return written;
}

uint64_t FontSubsetCache::keptBytes() const {
    uint64_t bytes = 0;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto extension = it->path().extension();
        if (extension == ".otf" || extension == ".cps")
            bytes += it->file_size(ec);
    }
    return bytes;
}

void FontSubsetCache::trim() const {
    struct Kept {
        fs::file_time_type lastUse;
        fs::path codePoints;
        uint64_t bytes;
    };
    std::vector<Kept> kept;
    uint64_t total = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code statError;
        const auto changed = fs::last_write_time(path, statError);
        if (path.extension() == ".cps") {
            fs::path cut = path;
            cut.replace_extension(".otf");
            const uint64_t bytes = it->file_size(statError) + fs::file_size(cut, statError);
            if (!statError) {
                kept.push_back({changed, path, bytes});
                total += bytes;
            } else if (!fs::exists(cut, statError)) {
                fs::remove(path, statError); // its cut is gone
            }
            continue;
        }
        // What a process stopped midway left: a part, or a cut without its code points (a
        // writer in progress puts its code points in place a moment after the cut).
        fs::path codePoints = path;
        codePoints.replace_extension(".cps");
        const bool orphan = path.extension() == ".part" ||
                            (path.extension() == ".otf" && !fs::exists(codePoints, statError));
        if (orphan && !statError && now - changed > std::chrono::minutes(10))
            fs::remove(path, statError);
    }
    if (total <= m_maxBytes)
        return;
    std::sort(kept.begin(), kept.end(),
              [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
    for (const Kept& cut : kept) {
        if (total <= m_maxBytes)
            break;
        // The code points go first: without them the cut is never chosen again.
        fs::path otf = cut.codePoints;
        otf.replace_extension(".otf");
        fs::remove(cut.codePoints, ec);
        fs::remove(otf, ec);
        total -= cut.bytes;
    }
}

std::vector<fs::path> writeFontSubsets(const std::vector<fs::path>& sources,
                                       const std::vector<std::string>& families,
                                       std::string_view text, const fs::path& folder) {
    FontSubsetCache once({}, 0);
    return once.write(sources, families, text, folder);
}

} // namespace corelib::pdf
