#pragma once

#include "bridge/commands.h"
#include "services/repositories/core_repository.h"

#include <QCoroTask>

// The user's commands: the list the core reads from the documents folder, and running one.
class CommandsRepository : public CoreRepository {
public:
    using CoreRepository::CoreRepository;

    QCoro::Task<QList<CommandOne>> list(QString documentsDir, std::optional<QString> langCode);
    QCoro::Task<std::optional<QString>> run(QString command, CoreCallback callback);
};

inline const ServiceProvider<CommandsRepository> commandsRepositoryProvider;
