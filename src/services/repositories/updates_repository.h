#pragma once

#include "services/repositories/core_repository.h"

#include <QString>

#include <optional>

// The core's checks of a downloaded update package.
class UpdatesRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    // The core's reason when the package is refused, nothing when it is authentic. Never throws.
    std::optional<QString> packageRejection(const QString& sha256Hex, const QString& path,
                                            const QString& sha256SigB64);
};

inline const ServiceProvider<UpdatesRepository> updatesRepositoryProvider;
