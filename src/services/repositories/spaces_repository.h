#pragma once

#include "bridge/spaces.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>

#include <optional>

// The core's spaces.
class SpacesRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<SpaceListOut> list();
    QCoro::Task<SpaceCreateOut> create(QString name);
    QCoro::Task<void> rename(QString spaceId, QString name);
    QCoro::Task<void> remove(QString spaceId);
    // Moves the space between its new neighbours (none at an end).
    QCoro::Task<void> move(QString spaceId, std::optional<QString> prevId,
                           std::optional<QString> nextId);
};

inline const ServiceProvider<SpacesRepository> spacesRepositoryProvider;
