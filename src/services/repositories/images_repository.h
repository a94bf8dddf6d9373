#pragma once

#include "services/repositories/core_repository.h"

#include <QCoroTask>
#include <QString>

// Images the core makes: a long page stitched from its screenshot tiles.
class ImagesRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<QString> stitchWebScreenshots(QString tilesDir, QString outputPath,
                                              float devicePixelRatio, quint32 pageHeight,
                                              quint32 viewportHeight);
};

inline const ServiceProvider<ImagesRepository> imagesRepositoryProvider;
