#include "services/privacy_policy_consent_store.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/app_documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString policyFilePath(const std::function<QString()>& documents) {
    return QDir(documents()).filePath(
        QString::fromLatin1(PrivacyPolicyConsentStore::kPolicyVersionFileName));
}

} // namespace

PrivacyPolicyConsentStore::CheckResult
PrivacyPolicyConsentStore::check(const std::function<QString()>& documents) {
    try {
        const QString path = policyFilePath(documents);
        if (!QFileInfo::exists(path))
            return {true, true};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("cannot read the privacy policy version file: ") +
                             file.errorString());
        const QString accepted = QString::fromUtf8(file.readAll()).trimmed();
        if (accepted != QLatin1String(kCurrentPolicyVersion))
            return {true, false};
        return {false, false};
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("checking the privacy policy version failed: "), error);
        return {true, true};
    }
}

void PrivacyPolicyConsentStore::saveCurrentVersion(const std::function<QString()>& documents) {
    try {
        const QString path = policyFilePath(documents);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw StateError(QStringLiteral("cannot create the folder: ") +
                             QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kCurrentPolicyVersion)) < 0 ||
            !file.commit())
            throw StateError(QStringLiteral("cannot write the privacy policy version file: ") +
                             file.errorString());
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("saving the privacy policy version failed: "), error);
    }
}

bool PrivacyPolicyConsentStore::isCurrentVersionAccepted() {
    return !check([] { return getAppDocumentsDirectory(); }).needsConsent;
}
