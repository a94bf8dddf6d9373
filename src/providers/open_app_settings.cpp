#include "providers/open_app_settings.h"

#include "providers/routes.h"
#include "services/shell_context.h"

static bool shouldUseDesktopModal(const ShellContext& context) {
    return context.windowWidth() >= kDesktopModalMinWidth;
}

void OpenAppSettings::show(ShellContext& context) {
    if (!context.isMounted())
        return;
    if (shouldUseDesktopModal(context))
        context.showDesktopSettings(QStringLiteral("/"));
    else
        context.replaceLocation(Routes::settings());
}

void OpenAppSettings::showDeploy(ShellContext& context) {
    if (!context.isMounted())
        return;
    if (shouldUseDesktopModal(context))
        context.showDesktopSettings(QStringLiteral("/deploy"));
    else
        context.pushLocation(Routes::deploySettings());
}
