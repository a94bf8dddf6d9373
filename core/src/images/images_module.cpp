/*
 * Passes the module's calls straight on to the free functions of the image service and the
 * screenshot stitcher. It keeps no state and catches nothing, so their errors reach the caller
 * unchanged.
 */
#include "images/images_module.h"

#include "images/image_service.h"
#include "images/screenshot_stitch.h"

namespace corelib {

std::string ImagesModule::resolveImagePath(const std::string& documentsDir, const std::string& url,
                                           const std::optional<uint32_t>& width) {
    // The namespace must be spelled out: inside the class the bare name finds this member first,
    // and the call would recurse without end.
    return corelib::resolveImagePath(documentsDir, url, width);
}

std::string ImagesModule::resizeImage(const std::string& path, uint32_t maxShortSide,
                                      uint32_t maxLongSide) {
    return resizeImageFile(path, maxShortSide, maxLongSide);
}

void ImagesModule::generateImageThumbnails(const std::string& documentsDir,
                                           const std::string& storedPath,
                                           const std::vector<uint32_t>& widths) {
    // Qualified for the same reason as in resolveImagePath: the member hides the free function.
    corelib::generateImageThumbnails(documentsDir, storedPath, widths);
}

std::string ImagesModule::stitchWebScreenshots(const std::string& tilesDir,
                                               const std::string& outputPath,
                                               float devicePixelRatio, uint32_t pageHeight,
                                               uint32_t viewportHeight) {
    return stitchScreenshotTiles(tilesDir, outputPath, devicePixelRatio, pageHeight,
                                 viewportHeight);
}

} // namespace corelib
