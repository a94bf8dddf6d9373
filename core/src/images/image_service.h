#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corelib {

// The image work behind the asset store. Every failure is a CallError with a message for the
// user; undecodable or truncated input never crashes. Pixels are decoded and encoded by the
// image codec module (image_codecs.h), loaded on the first call that needs it.
//
// Files in the store live at <documents>/uploads/<hh>/<hh>/<64 hex digest>.<ext>; a thumbnail of
// width N sits beside its image as <64 hex digest>.<N>w.<ext>.

// Images declaring more pixels than this (width × height) are refused from their header, before
// anything is decoded; so are animations with more than kMaxImageFramePixels in all frames.
inline constexpr uint64_t kMaxImagePixels = 100'000'000;
inline constexpr uint64_t kMaxImageFramePixels = 1'000'000'000;
// Threads libvips decodes and resizes with.
inline constexpr int kImageThreads = 2;

// Shrinks the image at `path` (never enlarges it) so that its shorter side is at most
// `maxShortSide` and its longer side at most `maxLongSide`, turned upright by its EXIF
// orientation. With the app's 2048 and 4096 a 6000×4000 photo becomes 3072×2048 and a
// 1080×12000 screenshot 369×4096. The result is written beside the input under a new unique
// name; the input itself is answered when it needs no change (already small and upright, a
// gif, whose animation is kept that way, or an svg). A damaged file (a jpeg with corrupt data
// included) or one over the pixel limits is refused. Formats a web page cannot show (bmp, tiff,
// heic, heif) are always rewritten as jpg, or png when they have transparency.
std::string resizeImageFile(const std::string& path, uint32_t maxShortSide, uint32_t maxLongSide);

// Writes one thumbnail per width narrower than the stored image itself, beside it. `storedPath`
// must be a stored file inside <documentsDir>/uploads. Nothing for gif and svg, nor for formats
// other than jpg, jpeg, png and webp (the stored file is served for them).
void generateImageThumbnails(const std::string& documentsDir, const std::string& storedPath,
                             const std::vector<uint32_t>& widths);

// "quodo://assets/<12 hex>.<ext>" to the stored file, or to its narrowest thumbnail at least
// `width` wide when one exists. Refuses anything else, and never answers a path outside
// <documentsDir>/uploads.
std::string resolveImagePath(const std::string& documentsDir, const std::string& url,
                             std::optional<uint32_t> width);

// A "quodo://assets/<12 lower-case hex>.<1 to 10 letters and digits>" link inside a text.
struct AssetLink {
    size_t at = 0; // where the link starts
    size_t length = 0;
    std::string_view name; // "<12 hex>.<ext>", inside the text
};
// The asset links of a text, in order. A plain scan: a regular expression over a note recursed
// per character and took most of an export's time.
std::vector<AssetLink> findAssetLinks(std::string_view text);

// Loads the codec module and sets libvips up, once per process (thread-safe); a CallError when
// either cannot start.
void ensureImageLibrary();

// An image for the typesetter, decoded from memory (an svg can then reach no other file):
// answers its width in pixels and, with a `pngPath`, writes it there as png. A CallError with
// the decoder's message when the bytes are no image.
int prepareTypesetterImage(std::string_view bytes, const std::string& pngPath);

} // namespace corelib
