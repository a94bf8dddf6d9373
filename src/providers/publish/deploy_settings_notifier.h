#pragma once

#include "models/async_value.h"
#include "models/publish/deploy_settings.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QList>

// The deploy credentials as stored; loads on first read and again after every save.
class DeploySettingsNotifier final : public StateNotifier<AsyncValue<DeploySettings>> {
public:
    explicit DeploySettingsNotifier(Ref& ref);

    // Saves, then reloads; a failed save reaches the caller and the value stays.
    QCoro::Task<void> savePlatform(DeployPlatformKind kind, std::optional<DeployPlatformConfig> config);
    QCoro::Task<void> reload();
    // Checks `settings` for `kind` against the platform: how many remote projects they reach.
    QCoro::Task<quint32> validate(DeployPlatformKind kind, DeploySettings settings);
    // The remote projects `settings` reach on `kind`.
    QCoro::Task<QList<RemoteSite>> fetchRemoteSites(DeployPlatformKind kind, DeploySettings settings);

private:
    quint64 m_loads = 0;
};

inline const NotifierProvider<DeploySettingsNotifier> deploySettingsProvider;

