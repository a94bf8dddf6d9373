#pragma once

#include "bridge/sharing.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>

// A note's page on the sharing service.
class SharingRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<std::optional<ShareResult>> get(QString noteId);
    QCoro::Task<ShareResult> post(QString documentsDir, QString noteId);
    QCoro::Task<void> remove(QString noteId);
};

inline const ServiceProvider<SharingRepository> sharingRepositoryProvider;
