// The image codec module: everything of the core that decodes or encodes pixels, on libvips.
// A library of its own that the core loads on the first image (images/image_codecs.h), so a
// start-up that shows none never maps libvips and the libraries it brings.

#include "images/image_codecs.h"
#include "images/image_service.h"
#include "wire.h"

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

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

constexpr uint32_t kMaxTiles = 200;
constexpr long kMaxJpegRows = 65500;

bool isPlainFile(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void startLibrary()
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

std::string resize(const std::string& pathText, uint32_t maxShortSide, uint32_t maxLongSide)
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
    startLibrary();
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

// The thumbnails of a stored image the core has checked: inside the uploads folder, named by
// its digest, of a thumbnailed format.
void thumbnails(const fs::path& stored, const std::string& digest, const std::string& ext,
                const std::string& storedPath, const std::vector<uint32_t>& widths)
{
    startLibrary();
    std::error_code ec;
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

std::string stitch(const std::string& tilesDir, const std::string& outputPath,
                   float ratio, uint32_t pageHeight, uint32_t viewportHeight) {
    if (pageHeight == 0 || viewportHeight == 0)
        throw CallError("page and viewport heights must be above 0");
    if (!std::isfinite(ratio) || ratio <= 0 || ratio > 16)
        throw CallError("device pixel ratio out of range: " + std::to_string(ratio));
    const uint32_t n = (pageHeight + viewportHeight - 1) / viewportHeight;
    if (n > kMaxTiles)
        throw CallError("too many tiles: " + std::to_string(n) + " (at most " +
                        std::to_string(kMaxTiles) + ")");
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::path(tilesDir), ec);
    struct stat st {};
    if (ec || tilesDir.empty() || ::lstat(tilesDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw CallError("the tiles folder does not exist: " + tilesDir);
    const fs::path output = fs::path(outputPath).lexically_normal();
    if (output.filename() != "output.jpg" ||
        fs::weakly_canonical(output.parent_path(), ec) != folder || ec)
        throw CallError("the output must be output.jpg in the tiles folder: " + outputPath);
    if (fs::exists(fs::symlink_status(output, ec)) && !isPlainFile(output))
        throw CallError("the output path is taken by something that is not a file: " + outputPath);

    const long total = std::lround(double(pageHeight) * ratio);
    if (total > kMaxJpegRows)
        throw CallError("the image would be " + std::to_string(total) +
                        " pixels high; JPEG allows at most 65500");
    const long tileRows = std::lround(double(viewportHeight) * ratio);
    startLibrary();

    std::vector<vips::VImage> parts;
    int width = -1;
    long placed = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        const fs::path tile = folder / (std::to_string(i) + ".png");
        if (!isPlainFile(tile))
            throw CallError("tile " + std::to_string(i) + ".png is missing");
        vips::VImage image;
        try {
            image = vips::VImage::new_from_file(tile.c_str());
        } catch (const vips::VError& e) {
            throw CallError("tile " + std::to_string(i) + ".png cannot be read: " + e.what());
        }
        if (width < 0)
            width = image.width();
        if (image.width() != width)
            throw CallError("tile " + std::to_string(i) + ".png is " +
                            std::to_string(image.width()) + " pixels wide, tile 1.png " +
                            std::to_string(width));
        // The last tile may be shorter when the page itself is shorter than the viewport.
        const long expected = n == 1 ? std::min(tileRows, total) : tileRows;
        if (std::labs(long(image.height()) - expected) > 1 &&
            !(n == 1 && std::labs(long(image.height()) - tileRows) <= 1))
            throw CallError("tile " + std::to_string(i) + ".png is " +
                            std::to_string(image.height()) + " pixels high, expected " +
                            std::to_string(expected));
        if (image.has_alpha())
            image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{255}));
        if (image.bands() == 1)
            image = vips::VImage::bandjoin(std::vector<vips::VImage>{image, image, image});
        const long top = i == n ? std::lround(double(i - 1) * viewportHeight * ratio) : placed;
        const long rows = i == n ? total - top : std::lround(double(i) * viewportHeight * ratio) - top;
        if (rows <= 0)
            continue;
        // The last tile shows the page's bottom: its lower rows are the ones not yet placed.
        const long from = i == n ? std::max(0L, long(image.height()) - rows) : 0;
        const long take = std::min(rows, long(image.height()) - from);
        parts.push_back(image.extract_area(0, int(from), width, int(take)));
        placed = top + take;
    }
    // Joined one below the other: parts may differ by a row, which a grid join would pad.
    vips::VImage joined = parts.front();
    for (size_t i = 1; i < parts.size(); ++i)
        joined = joined.join(parts[i], VIPS_DIRECTION_VERTICAL);
    // Written beside the output and renamed, so a failure leaves no partial file.
    std::mt19937 engine{std::random_device{}()};
    const fs::path temp = folder / (".output-" + std::to_string(engine()) + ".jpg");
    try {
        joined.jpegsave(temp.c_str(), vips::VImage::option()->set("Q", 90));
    } catch (const vips::VError& e) {
        fs::remove(temp, ec);
        throw CallError(std::string("cannot write the stitched image: ") + e.what());
    }
    fs::rename(temp, output, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw CallError("cannot write " + output.string() + ": " + ec.message());
    }
    return output.string();
}


int forTypesetter(const char* bytes, size_t size, const char* pngPath)
{
    startLibrary();
    vips::VImage image = vips::VImage::new_from_buffer(
        bytes, size, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const int width = image.width();
    if (pngPath)
        image.pngsave(pngPath);
    return width;
}

char* copyText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// nullptr, or what the call threw.
template <typename Call> char* guarded(Call&& call)
{
    try {
        call();
        return nullptr;
    } catch (const std::exception& e) {
        return copyText(e.what());
    } catch (...) {
        return copyText("unknown error");
    }
}

} // namespace
} // namespace corelib

#define TULM_CODECS_EXPORT extern "C" __attribute__((visibility("default")))

TULM_CODECS_EXPORT char* tulm_image_codecs_start()
{
    return corelib::guarded([] { corelib::startLibrary(); });
}

TULM_CODECS_EXPORT char* tulm_image_codecs_resize(const char* path, uint32_t maxShortSide,
                                                  uint32_t maxLongSide, char** answer)
{
    return corelib::guarded([&] {
        *answer = corelib::copyText(corelib::resize(path, maxShortSide, maxLongSide));
    });
}

TULM_CODECS_EXPORT char* tulm_image_codecs_thumbnails(const char* storedPath, const char* shownPath,
                                                      const char* digest, const char* ext,
                                                      const uint32_t* widths, size_t widthCount)
{
    return corelib::guarded([&] {
        corelib::thumbnails(fs::path(storedPath), digest, ext, shownPath,
                            std::vector<uint32_t>(widths, widths + widthCount));
    });
}

TULM_CODECS_EXPORT char* tulm_image_codecs_stitch(const char* tilesDir, const char* outputPath,
                                                  float ratio, uint32_t pageHeight,
                                                  uint32_t viewportHeight, char** answer)
{
    return corelib::guarded([&] {
        *answer = corelib::copyText(
            corelib::stitch(tilesDir, outputPath, ratio, pageHeight, viewportHeight));
    });
}

TULM_CODECS_EXPORT char* tulm_image_codecs_for_typesetter(const char* bytes, size_t size,
                                                          const char* pngPath, int* width)
{
    return corelib::guarded([&] { *width = corelib::forTypesetter(bytes, size, pngPath); });
}

TULM_CODECS_EXPORT void tulm_image_codecs_free(char* text)
{
    std::free(text);
}
