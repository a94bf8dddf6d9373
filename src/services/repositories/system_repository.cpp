#include "services/repositories/system_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"

QCoro::Task<void> SystemRepository::initLibrary(QString path) {
    co_await bridge::initLibrary(core(), path);
}

QCoro::Task<QString> SystemRepository::recoverLibrary(QString path) {
    co_return co_await bridge::recoverLibrary(core(), path);
}

QCoro::Task<QString> SystemRepository::timeZone() {
    co_return co_await bridge::getTimeZone(core());
}

QCoro::Task<quint64> SystemRepository::takenBackImportNotes() {
    co_return co_await bridge::takenBackImportNotes(core());
}
