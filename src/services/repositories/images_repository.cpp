#include "services/repositories/images_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"

QCoro::Task<QString> ImagesRepository::stitchWebScreenshots(QString tilesDir, QString outputPath,
                                                            float devicePixelRatio,
                                                            quint32 pageHeight,
                                                            quint32 viewportHeight) {
    co_return co_await bridge::stitchWebScreenshots(core(), tilesDir, outputPath,
                                                    devicePixelRatio, pageHeight, viewportHeight);
}
