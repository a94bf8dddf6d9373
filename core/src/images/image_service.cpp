#include "images/image_service.h"

#include "wire.h"

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace corelib {
namespace {

enum class Format { Unknown, Jpeg, Png, Gif, Webp, Bmp, Tiff, Heif, Avif, Svg };

// Decided from the bytes, never from the name: a loader only ever sees the format it was
// picked for.
Format sniffFormat(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 512> b{};
    in.read(reinterpret_cast<char*>(b.data()), b.size());
    const size_t n = size_t(in.gcount());
    auto starts = [&](std::string_view magic, size_t at = 0) {
        return n >= at + magic.size() &&
               std::equal(magic.begin(), magic.end(), b.begin() + at,
                          [](char m, unsigned char c) { return static_cast<unsigned char>(m) == c; });
    };
    if (starts("\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n"))
        return Format::Png;
    if (starts("GIF87a") || starts("GIF89a"))
        return Format::Gif;
    if (starts("RIFF") && starts("WEBP", 8))
        return Format::Webp;
    if (starts("BM") && n >= 26)
        return Format::Bmp;
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return Format::Tiff;
    if (starts("ftyp", 4)) {
        for (std::string_view brand : {"avif", "avis"})
            if (starts(brand, 8))
                return Format::Avif;
        for (std::string_view brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (starts(brand, 8))
                return Format::Heif;
    }
    const std::string head(reinterpret_cast<const char*>(b.data()), n);
    if (head.find("<svg") != std::string::npos)
        return Format::Svg;
    return Format::Unknown;
}

std::string firstLine(const char* text)
{
    std::string s = text ? text : "";
    if (const auto at = s.find('\n'); at != std::string::npos)
        s.resize(at);
    return s.empty() ? std::string("unknown error") : s;
}

std::string randomHex()
{
    thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string s(16, '0');
    uint64_t v = rng();
    for (char& c : s) {
        c = digits[v & 15];
        v >>= 4;
    }
    return s;
}

// A name beside `near` that does not exist yet.
fs::path uniqueSibling(const fs::path& near, const std::string& stem, const std::string& ext)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = near.parent_path() / (stem + "." + randomHex() + "." + ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
    throw CallError("cannot find a free file name beside " + near.string());
}

void removeQuietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

bool isOrientationSwapped(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

int orientationOf(const vips::VImage& image)
{
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0)
        return 1;
    const int o = image.get_int(VIPS_META_ORIENTATION);
    return o >= 1 && o <= 8 ? o : 1;
}

vips::VOption* strictLoad()
{
    // Truncated or damaged data fails instead of being stored half grey.
    return vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR);
}

// libjpeg reports damaged entropy-coded data ("bad Huffman code", "corrupt JPEG data") as
// warnings and goes on decoding grey blocks; for a jpeg a warning is damage.
VipsFailOn decodeFailLevel(Format format)
{
    return format == Format::Jpeg ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR;
}

// Decodes every pixel at full size on one sequential pass: truncated or damaged data fails here
// every time. A jpeg read shrunk on load (as the resize reads it) now and then passes truncated
// data as whole, grey at the bottom.
void checkDecodes(const fs::path& path, Format format)
{
    vips::VImage image = vips::VImage::new_from_file(
        path.c_str(), vips::VImage::option()
                          ->set("fail_on", decodeFailLevel(format))
                          ->set("access", VIPS_ACCESS_SEQUENTIAL));
    (void)image.avg();
}

std::string megapixels(uint64_t pixels)
{
    return std::to_string((pixels + 500000) / 1000000);
}

// Reads the header only (no pixel is decoded) and refuses an image whose declared size is over
// the limits before any decoder allocates for it: a 35-byte gif can declare 65535 × 65535.
void checkDeclaredSize(const fs::path& path)
{
    const vips::VImage header = vips::VImage::new_from_file(
        path.c_str(), strictLoad()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const uint64_t width = uint64_t(std::max(0, header.width()));
    const uint64_t height = uint64_t(std::max(0, header.height()));
    uint64_t pages = 1;
    if (header.get_typeof(VIPS_META_N_PAGES) != 0)
        pages = uint64_t(std::max(1, header.get_int(VIPS_META_N_PAGES)));
    const uint64_t pixels = width * height;
    const std::string size = std::to_string(width) + " × " + std::to_string(height);
    if (pixels > kMaxImagePixels)
        throw CallError("the image is too large: " + size + " pixels (" + megapixels(pixels) +
                        " megapixels, at most " + megapixels(kMaxImagePixels) + " are accepted)");
    if (pixels * pages > kMaxImageFramePixels)
        throw CallError("the image is too large: " + std::to_string(pages) + " frames of " + size +
                        " pixels (" + megapixels(pixels * pages) + " megapixels in all, at most " +
                        megapixels(kMaxImageFramePixels) + " are accepted)");
}

const std::set<std::string>& knownImageExtensions()
{
    static const std::set<std::string> extensions{"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic",
                                                  "heif", "avif", "tif", "tiff", "svg"};
    return extensions;
}

bool isThumbnailedExtension(const std::string& ext)
{
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
}

bool isHex(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isSymlink(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool isInside(const fs::path& child, const fs::path& parent)
{
    const auto [p, c] = std::mismatch(parent.begin(), parent.end(), child.begin(), child.end());
    return p == parent.end();
}

// <documentsDir>/uploads, resolved; a CallError when the documents folder is not absolute.
fs::path uploadsFolder(const std::string& documentsDir)
{
    const fs::path dir(documentsDir);
    if (documentsDir.empty() || !dir.is_absolute())
        throw CallError("the documents folder path must be absolute: " + documentsDir);
    std::error_code ec;
    fs::path uploads = fs::weakly_canonical(dir / "uploads", ec);
    if (ec)
        throw CallError("cannot reach the uploads folder of " + documentsDir + ": " + ec.message());
    return uploads;
}

struct ThumbnailName {
    uint32_t width;
    fs::path path;
};

// Thumbnails "<digest>.<N>w.<ext>" beside the stored file, narrowest first.
std::vector<ThumbnailName> thumbnailsOf(const fs::path& stored)
{
    const std::string digest = stored.stem().string();
    const std::string ext = stored.extension().string();
    std::vector<ThumbnailName> found;
    std::error_code ec;
    for (fs::directory_iterator it(stored.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= digest.size() + 1 + ext.size() || name.compare(0, digest.size(), digest) != 0 ||
            name[digest.size()] != '.' || !name.ends_with("w" + ext))
            continue;
        const std::string digits =
            name.substr(digest.size() + 1, name.size() - digest.size() - 2 - ext.size());
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (isSymlink(it->path()) || !it->is_regular_file(ec))
            continue;
        found.push_back({uint32_t(std::stoul(digits)), it->path()});
    }
    std::sort(found.begin(), found.end(),
              [](const ThumbnailName& a, const ThumbnailName& b) { return a.width < b.width; });
    return found;
}

} // namespace

void ensureImageLibrary()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (VIPS_INIT("tulm-core") != 0)
            return;
        // Each worker thread holds its own tiles of a decode: few threads keep the peak low in
        // a process that also runs the application.
        vips_concurrency_set(kImageThreads);
        // Decoded images are not kept between calls: memory stays bounded, and a file written
        // again under the same name is never answered from a stale cache.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // Loaders for formats outside the ones served here (ImageMagick, PDF, ...) stay off;
        // the ImageMagick loader is needed for bmp only, and it only sees files sniffed as bmp.
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoadMagick", FALSE);
        ready = true;
    });
    if (!ready)
        throw CallError("the image library could not start: " + firstLine(vips_error_buffer()));
}

std::string resizeImageFile(const std::string& pathText, uint32_t maxShortSide, uint32_t maxLongSide)
{
    if (maxShortSide == 0 || maxLongSide == 0)
        throw CallError("resizeImage needs sizes above 0");
    const fs::path path(pathText);
    std::error_code ec;
    if (pathText.empty() || !fs::is_regular_file(path, ec))
        throw CallError("image file not found: " + pathText);
    const Format format = sniffFormat(path);
    if (format == Format::Unknown)
        throw CallError("not an image this core can read: " + pathText);
    // Kept as it is: it scales itself. The page only ever shows it as an image.
    if (format == Format::Svg)
        return pathText;
    ensureImageLibrary();
    try {
        checkDeclaredSize(path);
        if (format == Format::Gif) {
            // Left as it is, so an animation keeps playing; it must still decode.
            checkDecodes(path, format);
            return pathText;
        }
        const vips::VImage header = vips::VImage::new_from_file(path.c_str(), strictLoad());
        const int orientation = orientationOf(header);
        double width = header.width(), height = header.height();
        if (isOrientationSwapped(orientation))
            std::swap(width, height);
        const double scale = std::min({1.0, maxShortSide / std::min(width, height),
                                       maxLongSide / std::max(width, height)});
        const bool webReady = format == Format::Jpeg || format == Format::Png ||
                              format == Format::Webp || format == Format::Avif;
        checkDecodes(path, format);
        if (scale >= 1.0 && orientation == 1 && webReady)
            return pathText;
        const int targetWidth = std::max(1, int(std::lround(width * scale)));
        const int targetHeight = std::max(1, int(std::lround(height * scale)));
        vips::VImage out = vips::VImage::thumbnail(
            path.c_str(), targetWidth,
            vips::VImage::option()
                ->set("height", targetHeight)
                ->set("size", VIPS_SIZE_DOWN)
                ->set("fail_on", VIPS_FAIL_ON_ERROR));
        std::string ext;
        switch (format) {
        case Format::Jpeg: ext = "jpg"; break;
        case Format::Png: ext = "png"; break;
        case Format::Webp: ext = "webp"; break;
        default: ext = out.has_alpha() ? "png" : "jpg"; break;
        }
        if (ext == "jpg" && out.has_alpha())
            out = out.flatten(vips::VImage::option()->set("background", std::vector<double>{255.0}));
        const fs::path target = uniqueSibling(path, path.stem().string(), ext);
        try {
            vips::VOption* save = vips::VImage::option();
            if (ext == "jpg" || ext == "webp")
                save->set("Q", 85);
            out.write_to_file(target.c_str(), save);
        } catch (...) {
            removeQuietly(target);
            throw;
        }
        return target.string();
    } catch (const vips::VError& error) {
        throw CallError("cannot read the image " + pathText + ": " + firstLine(error.what()));
    }
}

void generateImageThumbnails(const std::string& documentsDir, const std::string& storedPath,
                             const std::vector<uint32_t>& widths)
{
    const fs::path uploads = uploadsFolder(documentsDir);
    std::error_code ec;
    const fs::path stored = fs::weakly_canonical(fs::path(storedPath), ec);
    const std::string digest = stored.stem().string();
    std::string ext = stored.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (ec || !fs::path(storedPath).is_absolute() || !isInside(stored, uploads) ||
        digest.size() != 64 || !isHex(digest) || isSymlink(storedPath) ||
        !fs::is_regular_file(stored, ec))
        throw CallError("not a stored image of this documents folder: " + storedPath);
    if (!isThumbnailedExtension(ext))
        return;
    ensureImageLibrary();
    try {
        checkDeclaredSize(stored);
        const vips::VImage header = vips::VImage::new_from_file(stored.c_str(), strictLoad());
        int imageWidth = header.width();
        if (isOrientationSwapped(orientationOf(header)))
            imageWidth = header.height();
        for (const uint32_t width : std::set<uint32_t>(widths.begin(), widths.end())) {
            // The stored file already serves any width it reaches.
            if (width == 0 || width >= uint32_t(imageWidth))
                continue;
            const fs::path target =
                stored.parent_path() / (digest + "." + std::to_string(width) + "w." + ext);
            if (fs::exists(fs::symlink_status(target, ec)))
                continue;
            vips::VImage thumb = vips::VImage::thumbnail(
                stored.c_str(), int(width),
                vips::VImage::option()
                    ->set("height", VIPS_MAX_COORD)
                    ->set("size", VIPS_SIZE_DOWN)
                    ->set("fail_on", VIPS_FAIL_ON_ERROR));
            // Written aside and renamed, so a reader never finds half a thumbnail.
            const fs::path partial = uniqueSibling(target, "." + digest + ".partial", ext);
            try {
                vips::VOption* save = vips::VImage::option();
                if (ext != "png")
                    save->set("Q", 82);
                thumb.write_to_file(partial.c_str(), save);
                fs::rename(partial, target);
            } catch (...) {
                removeQuietly(partial);
                throw;
            }
        }
    } catch (const vips::VError& error) {
        throw CallError("cannot make thumbnails of " + storedPath + ": " + firstLine(error.what()));
    } catch (const fs::filesystem_error& error) {
        throw CallError("cannot write thumbnails of " + storedPath + ": " + error.code().message());
    }
}

std::vector<AssetLink> findAssetLinks(std::string_view text) {
    static constexpr std::string_view prefix = "quodo://assets/";
    const auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::vector<AssetLink> links;
    for (size_t at = text.find(prefix); at != std::string_view::npos;
         at = text.find(prefix, at + 1)) {
        const size_t key = at + prefix.size();
        size_t end = key;
        while (end - key < 12 && end < text.size() && lowerHex(text[end]))
            ++end;
        if (end - key != 12 || end >= text.size() || text[end] != '.')
            continue;
        const size_t ext = ++end;
        while (end - ext < 10 && end < text.size() && alnum(text[end]))
            ++end;
        if (end > ext)
            links.push_back(AssetLink{at, end - at, text.substr(key, end - key)});
    }
    return links;
}

std::string resolveImagePath(const std::string& documentsDir, const std::string& url,
                             std::optional<uint32_t> width)
{
    static constexpr std::string_view prefix = "quodo://assets/";
    auto refuse = [&]() -> std::string { throw CallError("not an asset image URL: " + url); };
    if (!url.starts_with(prefix))
        return refuse();
    const std::string name = url.substr(prefix.size());
    // Exactly 12 lower-case hex digits, a dot and a known extension: nothing else can name a
    // folder, climb out of one or carry an encoded separator.
    if (name.size() < 14 || name[12] != '.' || !isHex(std::string_view(name).substr(0, 12)))
        return refuse();
    const std::string key = name.substr(0, 12);
    const std::string ext = name.substr(13);
    if (!knownImageExtensions().contains(ext))
        return refuse();
    const fs::path uploads = uploadsFolder(documentsDir);
    const fs::path folder = uploads / key.substr(0, 2) / key.substr(2, 2);
    if (isSymlink(uploads / key.substr(0, 2)) || isSymlink(folder))
        throw CallError("asset not found: " + url);
    std::vector<fs::path> matches;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.size() == 64 + 1 + ext.size() && file.compare(0, 12, key) == 0 && file[64] == '.' &&
            file.compare(65, std::string::npos, ext) == 0 && isHex(std::string_view(file).substr(0, 64)) &&
            !isSymlink(it->path()) && it->is_regular_file(ec))
            matches.push_back(it->path());
    }
    if (matches.empty())
        throw CallError("asset not found: " + url);
    // Two digests sharing their first 12 digits: the answer must not depend on listing order.
    std::sort(matches.begin(), matches.end());
    fs::path answer = matches.front();
    if (width && ext != "gif" && ext != "svg") {
        for (const ThumbnailName& thumbnail : thumbnailsOf(answer)) {
            if (thumbnail.width >= *width) {
                answer = thumbnail.path;
                break;
            }
        }
    }
    const fs::path resolved = fs::weakly_canonical(answer, ec);
    if (ec || !isInside(resolved, uploads))
        throw CallError("asset not found: " + url);
    return resolved.string();
}

} // namespace corelib
