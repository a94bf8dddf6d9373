#pragma once

#include "services/app_documents.h"
#include "services/privacy_policy_consent_store.h"

#include <QDir>
#include <QFile>

namespace testing_support {

// The consent a launch asks for, given or not in the application's own documents folder (the
// test HOME's, shared by a program's tests) while it lives, and as it was afterwards: without it
// the home screen's launch shows the consent card over everything.
class ScopedPrivacyConsent {
public:
    explicit ScopedPrivacyConsent(bool accepted = true) : m_wasAccepted(QFile::exists(file())) {
        set(accepted);
    }
    ~ScopedPrivacyConsent() { set(m_wasAccepted); }
    ScopedPrivacyConsent(const ScopedPrivacyConsent&) = delete;
    ScopedPrivacyConsent& operator=(const ScopedPrivacyConsent&) = delete;

    static void set(bool accepted) {
        if (accepted)
            PrivacyPolicyConsentStore::saveCurrentVersion([] { return getAppDocumentsDirectory(); });
        else
            QFile::remove(file());
    }

private:
    static QString file() {
        return QDir(getAppDocumentsDirectory())
            .filePath(QString::fromLatin1(PrivacyPolicyConsentStore::kPolicyVersionFileName));
    }

    bool m_wasAccepted;
};

} // namespace testing_support
