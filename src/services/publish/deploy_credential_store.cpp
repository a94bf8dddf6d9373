#include "services/publish/deploy_credential_store.h"

#include "l10n/app_localizations.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QCoroSignal>

#include <memory>

namespace {

QString unavailableText() {
    return QCoreApplication::translate("DeployCredentialStore", "The system credential store is not available");
}

// Runs the job and throws when it failed (a missing entry is the caller's to judge).
QCoro::Task<void> run(QKeychain::Job& job, bool missingIsFine) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    const QKeychain::Error error = job.error();
    if (error == QKeychain::NoError || (missingIsFine && error == QKeychain::EntryNotFound))
        co_return;
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::AccessDeniedByUser ||
        error == QKeychain::AccessDenied)
        throw CredentialStoreUnavailableError(unavailableText() + QStringLiteral(" (") +
                                              job.errorString() + u')');
    throw StateError(QStringLiteral("credential store: ") + job.errorString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    co_await run(*job, true);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString secret) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(secret);
    co_await run(*job, false);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    co_await run(*job, true);
}
