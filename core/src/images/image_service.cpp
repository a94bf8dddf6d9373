/*
 * Checks paths and links of the image store itself and hands pixel work to a codec library loaded
 * at run time. Calls that need pixels fetch one function table from imageCodecs, which loads and
 * starts the module on first use, and pass the module's error and text through answerOf, which
 * turns them into an exception or a string. Resolving a link does not load the module: it checks
 * the link's form, lists the folder, picks a thumbnail and confirms that the result lies in the
 * uploads folder. The table and the text of a failed start are kept for the whole process.
 */
#include "images/image_service.h"

#include "images/image_codecs.h"
#include "images/screenshot_stitch.h"
#include "runtime/core_location.h"
#include "wire.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace corelib {
namespace {

// The codec module's calls, loaded once from beside the library this code is in.
struct ImageCodecs {
    TulmImageCodecsStart start = nullptr;
    TulmImageCodecsResize resize = nullptr;
    TulmImageCodecsThumbnails thumbnails = nullptr;
    TulmImageCodecsStitch stitch = nullptr;
    TulmImageCodecsForTypesetter forTypesetter = nullptr;
    TulmImageCodecsFree free = nullptr;
};

// The type of `call` decides the cast, and dlsym checks no signature: a field whose type differs
// from the exported function compiles and goes wrong only when it is called.
template <typename Call> bool bind(void* handle, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(handle, name));
    return call != nullptr;
}

// The lambda notes a load failure and returns instead of throwing, because call_once runs again
// after an exception. One failed load is therefore final for the process: later calls find the
// same text in `failure` and throw it again.
const ImageCodecs& imageCodecs() {
    static std::once_flag once;
    static ImageCodecs codecs;
    static std::string failure;
    std::call_once(once, [] {
        const fs::path path = besideCoreLibrary(TULM_IMAGE_CODECS_LIBRARY);
        // Never closed: libvips cannot be unloaded once started.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears its text when read and may answer null, so it is called once and kept
            // in a variable.
            const char* why = ::dlerror();
            failure = why ? why : "cannot load " + path.string();
            return;
        }
        // Filled apart from `codecs`, which is set only after the names were found and the start
        // reported no error, so a half-filled table is never handed out.
        ImageCodecs loaded;
        if (!bind(handle, "tulm_image_codecs_start", loaded.start) ||
            !bind(handle, "tulm_image_codecs_resize", loaded.resize) ||
            !bind(handle, "tulm_image_codecs_thumbnails", loaded.thumbnails) ||
            !bind(handle, "tulm_image_codecs_stitch", loaded.stitch) ||
            !bind(handle, "tulm_image_codecs_for_typesetter", loaded.forTypesetter) ||
            !bind(handle, "tulm_image_codecs_free", loaded.free)) {
            failure = path.string() + " lacks the image calls";
            return;
        }
        if (char* error = loaded.start()) {
            failure = error;
            loaded.free(error);
            return;
        }
        codecs = loaded;
    });
    if (!failure.empty())
        throw CallError("the image library could not start: " + failure);
    return codecs;
}

// Throws the module's error, if any; otherwise answers (and frees) its text.
std::string answerOf(const ImageCodecs& codecs, char* error, char* answer) {
    // Both texts are copied before the module frees its buffers. The answer is released ahead of
    // the error check, so the throw does not leak it.
    const std::string text = answer ? answer : "";
    codecs.free(answer);
    if (error) {
        const std::string message = error;
        codecs.free(error);
        throw CallError(message);
    }
    return text;
}

// Lower case only, and compared exactly: a link ending in .PNG is refused.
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

// Upper-case digits fail and an empty text passes, so callers check the length as well.
bool isHex(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Looks at the entry itself, not at its target. A path that cannot be examined counts as no link,
// so callers still check that the file exists.
bool isSymlink(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Compares whole path components, not characters: /d/uploads2/a is not inside /d/uploads. A path
// counts as inside itself. Nothing is resolved here, so both paths must be canonical already, or a
// ".." would go unnoticed.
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
    // Accepts a folder that does not exist yet, while links in the existing part are resolved, as
    // isInside needs.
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
    // A folder that cannot be listed ends the loop without an exception; with nothing found,
    // resolveImagePath keeps the stored image.
    for (fs::directory_iterator it(stored.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first because it keeps the index and the subtraction below in
        // range. It also skips the stored file itself: with a 64-digit digest and ".jpg" that name
        // has 68 characters, and a thumbnail needs at least 70.
        if (name.size() <= digest.size() + 1 + ext.size() || name.compare(0, digest.size(), digest) != 0 ||
            name[digest.size()] != '.' || !name.ends_with("w" + ext))
            continue;
        // Around the digits stand the digest, a dot, the "w" and the extension with its dot. A
        // name ending in ".320w.jpg" has 73 characters, and 73 - 64 - 2 - 4 leaves the 3 of "320".
        const std::string digits =
            name.substr(digest.size() + 1, name.size() - digest.size() - 2 - ext.size());
        // Six digits reach 999999 at most, so stoul cannot throw and the value fits uint32_t.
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
    imageCodecs();
}

std::string resizeImageFile(const std::string& path, uint32_t maxShortSide, uint32_t maxLongSide)
{
    const ImageCodecs& codecs = imageCodecs();
    char* answer = nullptr;
    char* error = codecs.resize(path.c_str(), maxShortSide, maxLongSide, &answer);
    return answerOf(codecs, error, answer);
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
    // The link test takes the path as given, since `stored` already has its links resolved. A
    // thumbnail is refused as input: the stem of "<digest>.320w.jpg" has 69 characters, not 64.
    if (ec || !fs::path(storedPath).is_absolute() || !isInside(stored, uploads) ||
        digest.size() != 64 || !isHex(digest) || isSymlink(storedPath) ||
        !fs::is_regular_file(stored, ec))
        throw CallError("not a stored image of this documents folder: " + storedPath);
    // Decided after the path checks but before the module is loaded, so a gif or svg does not
    // bring libvips in.
    if (!isThumbnailedExtension(ext))
        return;
    const ImageCodecs& codecs = imageCodecs();
    answerOf(codecs,
             codecs.thumbnails(stored.c_str(), storedPath.c_str(), digest.c_str(), ext.c_str(),
                               widths.data(), widths.size()),
             nullptr);
}

// Only forwards to the module. screenshot_stitch.cpp defines the same function with the pixel
// work, so the two must not be linked into one binary.
std::string stitchScreenshotTiles(const std::string& tilesDir, const std::string& outputPath,
                                  float ratio, uint32_t pageHeight, uint32_t viewportHeight)
{
    const ImageCodecs& codecs = imageCodecs();
    char* answer = nullptr;
    char* error = codecs.stitch(tilesDir.c_str(), outputPath.c_str(), ratio, pageHeight,
                                viewportHeight, &answer);
    return answerOf(codecs, error, answer);
}

int prepareTypesetterImage(std::string_view bytes, const std::string& pngPath)
{
    const ImageCodecs& codecs = imageCodecs();
    int width = 0;
    // The size goes along because a view need not end in a zero byte. An error throws here, so
    // `width` is answered only after a success.
    answerOf(codecs,
             codecs.forTypesetter(bytes.data(), bytes.size(),
                                  pngPath.empty() ? nullptr : pngPath.c_str(), &width),
             nullptr);
    return width;
}

std::vector<AssetLink> findAssetLinks(std::string_view text) {
    static constexpr std::string_view prefix = "quodo://assets/";
    const auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    // isalnum is undefined for negative values other than EOF, which bytes above 127 become where
    // char is signed.
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::vector<AssetLink> links;
    // Goes on one character after each hit, so a prefix with a bad key does not hide a good link
    // behind it.
    for (size_t at = text.find(prefix); at != std::string_view::npos;
         at = text.find(prefix, at + 1)) {
        const size_t key = at + prefix.size();
        size_t end = key;
        while (end - key < 12 && end < text.size() && lowerHex(text[end]))
            ++end;
        if (end - key != 12 || end >= text.size() || text[end] != '.')
            continue;
        const size_t ext = ++end;
        // A longer run of letters and digits is cut at 10, not refused.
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
    // Declared to answer a string, though it always throws, so that `return refuse()` fits the
    // function.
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
    // A key starting with "ab12" lies in uploads/ab/12. Both levels are tested for links because
    // the listing would follow them.
    const fs::path folder = uploads / key.substr(0, 2) / key.substr(2, 2);
    if (isSymlink(uploads / key.substr(0, 2)) || isSymlink(folder))
        throw CallError("asset not found: " + url);
    std::vector<fs::path> matches;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // The exact length keeps thumbnails out, whose names carry a width before the extension;
        // only full images match.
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
        // The list runs from narrow to wide, so the first fit is the smallest: with 320, 640 and
        // 1280 present, a width of 500 takes 640, while 2000 finds none and keeps the stored
        // image.
        for (const ThumbnailName& thumbnail : thumbnailsOf(answer)) {
            if (thumbnail.width >= *width) {
                answer = thumbnail.path;
                break;
            }
        }
    }
    // The choice is checked once more after resolving, and it is this resolved path that callers
    // get.
    const fs::path resolved = fs::weakly_canonical(answer, ec);
    if (ec || !isInside(resolved, uploads))
        throw CallError("asset not found: " + url);
    return resolved.string();
}

} // namespace corelib
