#include "update/update_manager.h"

#include "platform/logger.h"

namespace {
int g_coldStartChecks = 0;
} // namespace

void UpdateManager::scheduleColdStartCheck(ProviderContainer& /*container*/) {
    ++g_coldStartChecks;
    appLog().debug(QStringLiteral("冷启动更新检查尚不可用"));
}

int UpdateManager::coldStartCheckCountForTesting() {
    return g_coldStartChecks;
}
