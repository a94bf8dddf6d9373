/*
 * Stitches small generated tiles into one JPEG and checks the result by its pixels. writeTile
 * paints bands of grey that encode the page row, and levelAt computes the same level for a row, so
 * a misplaced tile shows as a wrong grey. The second test runs a table of bad inputs and expects
 * an error that names the cause and leaves no output file.
 */
#include "images/image_service.h"
#include "images/screenshot_stitch.h"
#include "wire.h"

#include <vips/vips8>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using corelib::CallError;
using ::testing::HasSubstr;

namespace {

// The process id keeps test processes running side by side apart, and remove_all clears what an
// earlier use of the same name left.
fs::path freshDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("tulm-stitch-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A tile whose rows are grey levels telling which page row (in CSS pixels) they show.
void writeTile(const fs::path& folder, int index, int width, int height, int firstCssRow, double ratio) {
    corelib::ensureImageLibrary();
    // Band 1 of xyz() holds each pixel's y. With ratio 2 and firstCssRow 2048, pixel row 100 shows
    // page row 2098 and gets level 104.
    vips::VImage y = vips::VImage::xyz(width, height)[1];
    vips::VImage level = ((y / ratio + firstCssRow) / 20).floor().cast(VIPS_FORMAT_UCHAR);
    // xyz() makes a CIE XYZ image: written as such, PNG would get it converted.
    vips::VImage::bandjoin(std::vector<vips::VImage>{level, level, level})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file((folder / (std::to_string(index) + ".png")).c_str());
}

// The grey level expected at a page row.
int levelAt(int cssRow) {
    return (cssRow / 20) % 256;
}

TEST(ScreenshotStitch, PlacesTilesAtTheirOffsetsWithTheLastAtTheBottom) {
    const fs::path dir = freshDir("offsets");
    const int T = 5000, v = 2048;
    const double ratio = 2;
    // Offsets 0, 2048 and 2952 (the last tile shows the page's bottom).
    writeTile(dir, 1, 60, v * 2, 0, ratio);
    writeTile(dir, 2, 60, v * 2, 2048, ratio);
    writeTile(dir, 3, 60, v * 2, 2952, ratio);
    const std::string out =
        corelib::stitchScreenshotTiles(dir.string(), (dir / "output.jpg").string(), 2.0f, T, v);
    EXPECT_EQ(fs::path(out), dir / "output.jpg");
    vips::VImage stitched = vips::VImage::new_from_file(out.c_str());
    EXPECT_EQ(stitched.height(), 10000);
    EXPECT_EQ(stitched.width(), 60);
    // Rows on both sides of the seams at 2048 and 4096, and the last row, whose level is 249, so
    // no level wraps on this page.
    for (int cssRow : {0, 1000, 2047, 2048, 3000, 4095, 4096, 4500, 4999}) {
        SCOPED_TRACE(cssRow);
        // Page row 2048 covers pixel rows 4096 and 4097; the second is sampled, in the middle of
        // the width.
        const double value = stitched.getpoint(30, cssRow * 2 + 1)[0];
        // JPEG: close enough, and far from the neighbouring levels 20 px away.
        EXPECT_NEAR(value, levelAt(cssRow), 2.0);
    }
    fs::remove_all(dir);
}

TEST(ScreenshotStitch, RefusesBadInputAndWritesNothing) {
    struct Case {
        const char* name;
        int tiles;           // tiles written, each 40 wide and 200 high (v 100, ratio 2)
        // Tiles are numbered from 1, so 0 means that no tile is odd.
        int oddTile;         // this tile gets another size
        int oddWidth, oddHeight;
        uint32_t pageHeight;
        uint32_t viewportHeight;
        const char* output;  // relative to the folder
        // Part of the expected error, or null where stitching must succeed.
        const char* message;
    } cases[] = {
        {"missing tile", 2, 0, 0, 0, 300, 100, "output.jpg", "3.png is missing"},
        {"other width", 3, 2, 41, 200, 300, 100, "output.jpg", "wide"},
        {"other height", 3, 2, 40, 203, 300, 100, "output.jpg", "high"},
        {"height one off is fine", 3, 2, 40, 201, 300, 100, "output.jpg", nullptr},
        {"output elsewhere", 3, 0, 0, 0, 300, 100, "../output.jpg", "output.jpg in the tiles folder"},
        {"output named otherwise", 3, 0, 0, 0, 300, 100, "other.jpg", "output.jpg in the tiles folder"},
        {"too many tiles", 3, 0, 0, 0, 20100, 100, "output.jpg", "too many tiles"},
        {"too tall for jpeg", 3, 0, 0, 0, 32800, 200, "output.jpg", "65500"},
    };
    // The limits follow from the page height: 20100 / 100 asks for 201 tiles, and 32800 * 2 gives
    // 65600 pixel rows, over 65500. Both must be reported although only three tiles exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = freshDir("bad");
        for (int i = 1; i <= c.tiles; ++i) {
            const bool odd = i == c.oddTile;
            writeTile(dir, i, odd ? c.oddWidth : 40, odd ? c.oddHeight : 200, (i - 1) * 100, 2);
        }
        const fs::path output = dir / c.output;
        try {
            corelib::stitchScreenshotTiles(dir.string(), output.string(), 2.0f, c.pageHeight,
                                           c.viewportHeight);
            EXPECT_EQ(c.message, nullptr);
        } catch (const CallError& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            EXPECT_FALSE(fs::exists(output));
            // Checked besides the requested path, since a refused "../output.jpg" must not end up
            // in the tiles folder either.
            EXPECT_FALSE(fs::exists(dir / "output.jpg"));
        }
        fs::remove_all(dir);
    }
}

} // namespace
