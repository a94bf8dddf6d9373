#include "services/repositories/commands_repository.h"

#include "core_bridge/core_lib.h"

QCoro::Task<QList<CommandOne>> CommandsRepository::list(QString documentsDir,
                                                        std::optional<QString> langCode) {
    co_return co_await bridge::getCommands(core(), documentsDir, langCode);
}

QCoro::Task<std::optional<QString>> CommandsRepository::run(QString command,
                                                            CoreCallback callback) {
    co_return co_await bridge::runCommand(core(), command, std::move(callback));
}
