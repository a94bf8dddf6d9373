#include "widgets/app/privacy_policy_consent_gate.h"

#include "platform/logger.h"
#include "platform/navigator.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/router_provider.h"
#include "services/app_documents.h"
#include "theme/app_theme.h"
#include "widgets/app/policy_consent_dialog.h"

#include <QPointer>

#include <memory>

QCoro::Task<void> PrivacyPolicyConsentGate::ensureAcceptedAfterLaunch(QWidget* context,
                                                                   ProviderContainer* container) {
    // Named first: GCC 12 destroys some temporaries of a co_await expression twice.
    std::function<QString()> documents = [] { return getAppDocumentsDirectory(); };
    auto gate = ensureAcceptedAfterLaunch(context, documents, container);
    co_await gate;
}

QCoro::Task<void>
PrivacyPolicyConsentGate::ensureAcceptedAfterLaunch(QWidget* context,
                                                    std::function<QString()> documentsPath,
                                                    ProviderContainer* container) {
    QPointer<QWidget> mounted(context);
    const auto check = PrivacyPolicyConsentStore::check(documentsPath);
    if (!mounted || !check.needsConsent)
        co_return;
    bool agreed = false;
    if (container) {
        auto shown = _showAsModalSurface(mounted, check.firstLaunch, container);
        agreed = co_await std::move(shown);
    } else {
        auto shown = _showPolicyConsentDialog(mounted, check.firstLaunch);
        agreed = co_await std::move(shown);
    }
    if (agreed)
        PrivacyPolicyConsentStore::saveCurrentVersion(documentsPath);
}

QCoro::Task<bool> PrivacyPolicyConsentGate::_showAsModalSurface(QWidget* context, bool firstLaunch,
                                                                ProviderContainer* container) {
    auto& layer = container->read(appModalLayerCoordinatorProvider);
    QPointer<AppModalLayerCoordinator> layerRef(&layer);
    auto agreed = std::make_shared<bool>(false);
    QPointer<QWidget> caller(context);
    AppModalLayerCoordinator::OpenFunction open = [caller, firstLaunch,
                                                   agreed]() -> QCoro::Task<void> {
        if (!caller)
            co_return;
        auto shown = _showPolicyConsentDialog(caller, firstLaunch);
        *agreed = co_await std::move(shown);
    };
    auto shown = layer.requestOpen(AppModalSurfaceId::privacyConsent, std::move(open));
    co_await std::move(shown);
    if (layerRef)
        layerRef->notifyClosed(AppModalSurfaceId::privacyConsent);
    co_return *agreed;
}

QCoro::Task<bool> PrivacyPolicyConsentGate::_showPolicyConsentDialog(QWidget* context,
                                                                     bool firstLaunch) {
    Navigator* navigator = appRootNavigatorKey.currentNavigator();
    if (!navigator)
        navigator = Navigator::of(context, true);
    if (!navigator) {
        appLog().error(
            QStringLiteral("cannot show the privacy policy dialog: no navigator available"));
        co_return false;
    }
    DialogOptions options;
    options.name = QStringLiteral("privacyPolicyConsent");
    options.barrierDismissible = false;
    options.canPop = false;
    options.barrierColor = withOpacity(AppTheme::current().colors.scrim, 0.45);
    options.transitionMs = 200;
    options.initialScale = 0.96;
    auto dialog = navigator->showDialog(new PolicyConsentDialog(firstLaunch), options);
    const QVariant result = co_await dialog;
    co_return result.toBool();
}
