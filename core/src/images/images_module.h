#pragma once

#include "core_api/images.h"

namespace corelib {

// The asset store's image files: resizing, thumbnails, resolving asset links, and joining a
// page's screenshot tiles (through the image codec module).
class ImagesModule final : public ImagesCalls {
public:
    std::string resolveImagePath(const std::string& documentsDir, const std::string& url,
                                 const std::optional<uint32_t>& width) override;
    std::string resizeImage(const std::string& path, uint32_t maxShortSide,
                            uint32_t maxLongSide) override;
    void generateImageThumbnails(const std::string& documentsDir, const std::string& storedPath,
                                 const std::vector<uint32_t>& widths) override;
    std::string stitchWebScreenshots(const std::string& tilesDir, const std::string& outputPath,
                                     float devicePixelRatio, uint32_t pageHeight,
                                     uint32_t viewportHeight) override;
};

} // namespace corelib
