#include "widgets/update/app_update_dialog_host.h"

#include "analytics/analytics_service.h"
#include "platform/async_task.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/router_provider.h"
#include "providers/update/app_update_controller.h"
#include "theme/app_theme.h"
#include "widgets/update/app_update_dialog.h"

#include <QTimer>

AppUpdateDialogHost::AppUpdateDialogHost(ProviderContainer& container, QWidget* child,
                                         QWidget* parent)
    : PassThroughHost(child, parent), m_container(&container) {
    // Each new state, not the one present now.
    container.listen(appUpdateControllerProvider, this,
                     [this](const AppUpdateSessionState&, const AppUpdateSessionState& next) {
                         _syncDialogRoute(next);
                     });
}

void AppUpdateDialogHost::_syncDialogRoute(const AppUpdateSessionState& state) {
    // A package left to install by hand at an earlier run opens the dialog at start too.
    if (!(isAppUpdateDialogPhase(state.phase) || state.isManualInstall()) || m_dialogShowing)
        return;
    if (!appRootNavigatorKey.currentNavigator())
        return;
    m_dialogShowing = true;
    // After the frame in which the state changed.
    QTimer::singleShot(0, this, [this, state] { _open(state); });
}

void AppUpdateDialogHost::_open(const AppUpdateSessionState& state) {
    Navigator* navigator = appRootNavigatorKey.currentNavigator();
    if (!navigator || !m_container) {
        m_dialogShowing = false;
        return;
    }
    const bool blocking = state.isBlockingMandatory();
    DialogOptions options;
    options.name = QStringLiteral("appUpdateDialog");
    options.barrierDismissible = !blocking;
    options.canPop = !blocking;
    options.barrierColor = withOpacity(AppTheme::current().colors.scrim, 0.45);
    options.transitionMs = 150;
    QPointer<AppUpdateDialogHost> self(this);
    auto shown = [](QPointer<AppUpdateDialogHost> host, Navigator* navigator, QWidget* dialog,
                    DialogOptions options) -> QCoro::Task<void> {
        // Named first: GCC 12 destroys some temporaries of a co_await expression twice.
        auto shownDialog = navigator->showDialog(dialog, std::move(options));
        co_await shownDialog;
        if (host)
            host->m_dialogShowing = false;
    };
    fireAndForget(shown(self, navigator, new AppUpdateDialog(*m_container), options),
                  QStringLiteral("[AppUpdate] dialog"));
    const QString channel = state.bannerChannel
                                ? appUpdateBannerChannelName(*state.bannerChannel)
                                : appUpdatePhaseName(state.phase);
    m_container->read(analyticsServiceProvider)
        .trackEvent(QStringLiteral("update_prompt"),
                    {{QStringLiteral("channel"), channel}, {QStringLiteral("result"), "show"}});
}
