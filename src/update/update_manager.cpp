#include "update/update_manager.h"

#include "platform/logger.h"

void UpdateManager::scheduleColdStartCheck() {
    ++m_coldStartChecks;
    appLog().debug(QStringLiteral("冷启动更新检查尚不可用"));
}

QCoro::Task<ManualUpdateCheckOutcome> UpdateManager::checkForUpdatesManually() {
    // Nothing to check against until the updates subsystem is in: say so rather than claim the
    // version is the latest.
    appLog().info(QStringLiteral("手动更新检查尚不可用"));
    co_return ManualUpdateCheckOutcome::failed;
}
