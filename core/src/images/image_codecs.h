#pragma once

// The calls of the image codec module, a library of its own beside the core library that holds
// everything that decodes or encodes pixels (libvips). The core loads it on the first image:
// libvips brings about a hundred libraries with it, which a start-up that shows no image need
// not map.
//
// Plain C, so nothing of either side's C++ runtime crosses: each call answers nullptr when it
// succeeded, or an error message for the user (freed with tulm_image_codecs_free, like any text
// a call answers through an out parameter).

#include <cstddef>
#include <cstdint>

extern "C" {

// Sets libvips up once per process.
using TulmImageCodecsStart = char* (*)();
// resizeImageFile (image_service.h); *answer is the file to use.
using TulmImageCodecsResize = char* (*)(const char* path, uint32_t maxShortSide,
                                        uint32_t maxLongSide, char** answer);
// The thumbnails of a stored image whose path, digest and extension the core has checked.
// `shownPath` names the file in messages.
using TulmImageCodecsThumbnails = char* (*)(const char* storedPath, const char* shownPath,
                                            const char* digest, const char* ext,
                                            const uint32_t* widths, size_t widthCount);
// stitchScreenshotTiles (screenshot_stitch.h); *answer is the output path.
using TulmImageCodecsStitch = char* (*)(const char* tilesDir, const char* outputPath, float ratio,
                                        uint32_t pageHeight, uint32_t viewportHeight,
                                        char** answer);
// An image for the typesetter: decodes `bytes` from memory (so an svg reaches no other file),
// answers its width and, with a `pngPath`, writes it there as png.
using TulmImageCodecsForTypesetter = char* (*)(const char* bytes, size_t size,
                                               const char* pngPath, int* width);
using TulmImageCodecsFree = void (*)(char*);

} // extern "C"

#define TULM_IMAGE_CODECS_LIBRARY "libcore_lib_quodo_app_images.so"
