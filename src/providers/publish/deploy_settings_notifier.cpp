#include "providers/publish/deploy_settings_notifier.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/publish/deploy_settings_repository.h"
#include "services/repositories/deploy_repository.h"

#include <QPointer>

DeploySettingsNotifier::DeploySettingsNotifier(Ref& ref)
    : StateNotifier(ref, AsyncValue<DeploySettings>::loading()) {
    fireAndForget(reload(), QStringLiteral("[Deploy] loading the deploy credentials"));
}

QCoro::Task<void> DeploySettingsNotifier::reload() {
    QPointer<DeploySettingsNotifier> self(this);
    const quint64 load = ++m_loads;
    setState(AsyncValue<DeploySettings>::loading());
    // A service: it lives as long as the container, longer than this holder.
    DeploySettingsRepository& repository = ref().read(deploySettingsRepositoryProvider);
    try {
        DeploySettings settings = co_await repository.load();
        if (self && !self->isDisposed() && load == self->m_loads)
            self->setState(AsyncValue<DeploySettings>::data(std::move(settings)));
    } catch (...) {
        if (self && !self->isDisposed() && load == self->m_loads)
            self->setState(AsyncValue<DeploySettings>::error(std::current_exception(), StackTrace::current()));
    }
}

QCoro::Task<void> DeploySettingsNotifier::savePlatform(DeployPlatformKind kind,
                                                       std::optional<DeployPlatformConfig> config) {
    QPointer<DeploySettingsNotifier> self(this);
    DeploySettingsRepository& repository = ref().read(deploySettingsRepositoryProvider);
    co_await repository.savePlatformConfig(kind, std::move(config));
    if (self && !self->isDisposed())
        co_await self->reload();
}

QCoro::Task<quint32> DeploySettingsNotifier::validate(DeployPlatformKind kind, DeploySettings settings) {
    co_return co_await ref().read(deployRepositoryProvider).validate(kind, std::move(settings));
}

QCoro::Task<QList<RemoteSite>> DeploySettingsNotifier::fetchRemoteSites(DeployPlatformKind kind,
                                                                       DeploySettings settings) {
    co_return co_await ref().read(deployRepositoryProvider).remoteSites(kind, std::move(settings));
}
