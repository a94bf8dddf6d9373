#pragma once

#include "platform/app_error.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// No credential store can be reached (no Secret Service on the session bus): nothing is kept
// anywhere, in particular not in a file in the clear.
TULM_DECLARE_ERROR(CredentialStoreUnavailableError)

// Secrets kept by the operating system, one text per key. Failures throw.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The key's secret; none when the store has no entry for it.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString secret) = 0;
    // Removing a key without an entry succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system's credential store through QtKeychain (the Secret Service here). Its insecure
// fallback stays off: without a store, every call fails with CredentialStoreUnavailableError.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString secret) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};
