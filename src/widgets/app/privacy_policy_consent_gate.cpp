#include "widgets/app/privacy_policy_consent_gate.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "providers/router_provider.h"
#include "services/app_documents.h"
#include "theme/app_theme.h"
#include "widgets/app/policy_consent_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {

QString policyFilePath(const std::function<QString()>& documents) {
    return QDir(documents())
        .filePath(QString::fromLatin1(PrivacyPolicyConsentGate::kPolicyVersionFileName));
}

} // namespace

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
    const PolicyCheckResult check = _checkPolicyVersionState(documentsPath);
    if (!mounted || !check.needsConsent)
        co_return;
    const bool agreed = co_await _showPolicyConsentDialog(mounted, check.firstLaunch);
    if (agreed)
        _saveCurrentPolicyVersion(documentsPath);
}

PrivacyPolicyConsentGate::PolicyCheckResult
PrivacyPolicyConsentGate::_checkPolicyVersionState(const std::function<QString()>& documents) {
    try {
        const QString path = policyFilePath(documents);
        if (!QFileInfo::exists(path))
            return {true, true};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("无法读取隐私政策版本文件: ") + file.errorString());
        const QString accepted = QString::fromUtf8(file.readAll()).trimmed();
        if (accepted != QLatin1String(kCurrentPolicyVersion))
            return {true, false};
        return {false, false};
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("检查隐私政策版本失败: "), error);
        return {true, true};
    }
}

void PrivacyPolicyConsentGate::_saveCurrentPolicyVersion(
    const std::function<QString()>& documents) {
    try {
        const QString path = policyFilePath(documents);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw StateError(QStringLiteral("无法创建目录: ") + QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kCurrentPolicyVersion)) < 0 ||
            !file.commit())
            throw StateError(QStringLiteral("无法写入隐私政策版本文件: ") + file.errorString());
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("保存隐私政策版本失败: "), error);
    }
}

QCoro::Task<bool> PrivacyPolicyConsentGate::_showPolicyConsentDialog(QWidget* context,
                                                                     bool firstLaunch) {
    Navigator* navigator = appRootNavigatorKey.currentNavigator();
    if (!navigator)
        navigator = Navigator::of(context, true);
    if (!navigator) {
        appLog().error(QStringLiteral("无法显示隐私政策对话框：没有可用的导航器"));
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
