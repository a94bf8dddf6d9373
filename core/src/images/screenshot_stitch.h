#pragma once

#include <cstdint>
#include <string>

namespace corelib {

// The tiles "1.png".."n.png" of a page captured tile by tile, joined into one JPEG. The page is
// `pageHeight` CSS pixels tall and was captured `viewportHeight` at a time, n = ceil(page /
// viewport) tiles, the last one scrolled to the bottom; tiles are images in device pixels
// (`ratio` per CSS pixel). The last tile gives only the rows below the tile before it.
//
// Refuses, with a message and without writing anything: more than 200 tiles, a missing tile or
// one of another width or height, a result over 65,500 rows (JPEG's limit), and an output other
// than "output.jpg" directly in the tiles folder.
std::string stitchScreenshotTiles(const std::string& tilesDir, const std::string& outputPath,
                                  float ratio, uint32_t pageHeight, uint32_t viewportHeight);

} // namespace corelib
