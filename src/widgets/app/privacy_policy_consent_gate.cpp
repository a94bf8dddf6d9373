#include "widgets/app/privacy_policy_consent_gate.h"

#include "platform/logger.h"
#include "platform/navigator.h"
#include "providers/router_provider.h"
#include "services/app_documents.h"
#include "theme/app_theme.h"
#include "widgets/app/policy_consent_dialog.h"

#include <QPointer>

QCoro::Task<void> PrivacyPolicyConsentGate::ensureAcceptedAfterLaunch(QWidget* context) {
    // Named first: GCC 12 destroys some temporaries of a co_await expression twice.
    std::function<QString()> documents = [] { return getAppDocumentsDirectory(); };
    auto gate = ensureAcceptedAfterLaunch(context, documents);
    co_await gate;
}

QCoro::Task<void>
PrivacyPolicyConsentGate::ensureAcceptedAfterLaunch(QWidget* context,
                                                    std::function<QString()> documentsPath) {
    QPointer<QWidget> mounted(context);
    const auto check = PrivacyPolicyConsentStore::check(documentsPath);
    if (!mounted || !check.needsConsent)
        co_return;
    const bool agreed = co_await _showPolicyConsentDialog(mounted, check.firstLaunch);
    if (agreed)
        PrivacyPolicyConsentStore::saveCurrentVersion(documentsPath);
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
