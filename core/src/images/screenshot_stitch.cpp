/*
 * Joins screenshot tiles into one JPEG, counting in rows of device pixels. Sizes and paths are
 * checked first; then each tile is opened, brought to a common form and cut to the rows it adds,
 * with `placed` telling the next tile where the last cut ended. libvips works lazily: cuts and
 * joins mostly build a pipeline, and the pixels flow through it when the JPEG is saved. The save
 * goes to a temporary name, which a rename turns into the output.
 */
#include "images/screenshot_stitch.h"

#include "images/image_service.h"
#include "wire.h"

#include <vips/vips8>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <vector>

namespace corelib {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxTiles = 200;
constexpr long kMaxJpegRows = 65500;

bool isPlainFile(const fs::path& path) {
    // lstat sees a link itself, so a link to a regular file does not count as plain.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string stitchScreenshotTiles(const std::string& tilesDir, const std::string& outputPath,
                                  float ratio, uint32_t pageHeight, uint32_t viewportHeight) {
    if (pageHeight == 0 || viewportHeight == 0)
        throw CallError("page and viewport heights must be above 0");
    // isfinite is needed beside the range: NaN fails both comparisons and would pass.
    if (!std::isfinite(ratio) || ratio <= 0 || ratio > 16)
        throw CallError("device pixel ratio out of range: " + std::to_string(ratio));
    // Rounds up: a page of 2500 with a viewport of 1000 gives 3499 / 1000 = 3 tiles.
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
    ensureImageLibrary();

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
        // JPEG has no transparency, so alpha is blended onto 255 in each band. This comes before
        // the band count, so grey with alpha drops to one band and is then widened to three like
        // plain grey.
        if (image.has_alpha())
            image = image.flatten(vips::VImage::option()->set("background", std::vector<double>{255}));
        if (image.bands() == 1)
            image = vips::VImage::bandjoin(std::vector<vips::VImage>{image, image, image});
        const long top = i == n ? std::lround(double(i - 1) * viewportHeight * ratio) : placed;
        // Edges are rounded from the page's top, so rounding does not add up: viewport 333 at
        // ratio 1.5 cuts 500, then 499 rows. For page 2500, viewport 1000 and ratio 2, the last
        // tile has top 4000 and 1000 rows left, taken from its row 1000 on.
        const long rows = i == n ? total - top : std::lround(double(i) * viewportHeight * ratio) - top;
        // The rest of a page can round to nothing: page 1001, viewport 1000 and ratio 0.25 give
        // total 250 and top 250 for tile 2.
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
    // In the same folder, so the rename stays within one filesystem; the random number keeps runs
    // from sharing a name.
    const fs::path temp = folder / (".output-" + std::to_string(engine()) + ".jpg");
    try {
        // Tile pixels are largely decoded only here, so a damaged tile that opened well can still
        // fail at this point.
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

} // namespace corelib
