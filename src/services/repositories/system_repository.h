#pragma once

#include "services/repositories/core_repository.h"

#include <QCoroTask>
#include <QString>

// The core's library as a whole: opening, recovering, the system's time zone.
class SystemRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<void> initLibrary(QString path);
    // Answers the core's description of what it did.
    QCoro::Task<QString> recoverLibrary(QString path);
    QCoro::Task<QString> timeZone();
    // How many notes of an import cut short by a kill opening the store took back; 0 once asked.
    QCoro::Task<quint64> takenBackImportNotes();
};

inline const ServiceProvider<SystemRepository> systemRepositoryProvider;
