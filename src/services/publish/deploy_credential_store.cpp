#include "services/publish/deploy_credential_store.h"

#include "l10n/app_localizations.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QtConcurrent>

#include <memory>

namespace {

QString unavailableText() {
    return QCoreApplication::translate("DeployCredentialStore", "The system credential store is not available");
}

// Whether a Secret Service answers on the session bus, running or started on demand. The bus
// calls block: asked on a worker, and only after a job failed.
bool secretServiceReachable() {
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = daemon->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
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
    const QString detail = job.errorString();
    // Without a session bus or a Secret Service on it, the keychain reports a bare D-Bus error.
    if (error == QKeychain::OtherError) {
        auto probe = QtConcurrent::run(secretServiceReachable);
        const bool reachable = co_await probe;
        if (!reachable)
            throw CredentialStoreUnavailableError(unavailableText() + QStringLiteral(" (") + detail +
                                                  u')');
    }
    throw StateError(QStringLiteral("credential store: ") + detail);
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
