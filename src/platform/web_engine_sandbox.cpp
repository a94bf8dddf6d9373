#include "platform/web_engine_sandbox.h"

#include "platform/logger.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {
bool g_disabledForRoot = false;

bool runsAsRoot() {
#if defined(Q_OS_UNIX)
    return ::geteuid() == 0;
#else
    return false;
#endif
}
} // namespace

void applyWebEngineSandboxPolicy() {
    if (!runsAsRoot() || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    g_disabledForRoot = true;
    appLog().warning(
        QStringLiteral("running as root: the embedded web view runs without its sandbox"));
}

bool webEngineSandboxDisabledForRoot() {
    return g_disabledForRoot;
}
