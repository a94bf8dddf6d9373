#pragma once

#include "services/repositories/core_repository.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The core's checks of a downloaded update package.
class UpdatesRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    // The core's reason when the package is refused, nothing when it is authentic. Never throws.
    // The core reads and hashes the whole package (hundreds of megabytes), so the check runs on
    // a worker thread and the caller's thread stays free.
    QCoro::Task<std::optional<QString>> packageRejection(QString sha256Hex, QString path,
                                                         QString sha256SigB64);
};

inline const ServiceProvider<UpdatesRepository> updatesRepositoryProvider;
