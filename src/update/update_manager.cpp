#include "update/update_manager.h"

#include "platform/logger.h"

void UpdateManager::scheduleColdStartCheck() {
    ++m_coldStartChecks;
    appLog().debug(QStringLiteral("冷启动更新检查尚不可用"));
}
