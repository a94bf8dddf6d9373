#pragma once

#include "models/publish/deploy_settings.h"
#include "services/publish/deploy_credential_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Text values of the preferences; QSettings in the application.
class TextPreferences {
public:
    virtual ~TextPreferences() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    // Throws when the value could not be written.
    virtual void write(const QString& key, const QString& value) = 0;
};

class QSettingsTextPreferences final : public TextPreferences {
public:
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
};

// The deploy credentials, one credential-store entry per platform holding the JSON of its
// DeployPlatformConfig. The first load moves credentials that older versions kept in the clear
// in the "deploy" member of the shared settings document.
class DeploySettingsRepository {
public:
    static constexpr const char* kLegacyDocumentKey = "quodo_app_settings_v1";

    DeploySettingsRepository(std::shared_ptr<CredentialStore> store,
                             std::shared_ptr<TextPreferences> preferences);

    // Never fails: credentials that cannot be read give the empty settings.
    QCoro::Task<DeploySettings> load();
    // Replaces the platform's entry (none removes it); failures reach the caller.
    QCoro::Task<void> savePlatformConfig(DeployPlatformKind kind,
                                         std::optional<DeployPlatformConfig> config);

    // The credential-store key of the platform's entry.
    static QString entryKey(DeployPlatformKind kind);

private:
    QCoro::Task<void> moveLegacyCredentials();
    // Drops "deploy" from the document as it stands now, nothing else changed.
    void removeLegacyMember();

    std::shared_ptr<CredentialStore> m_store;
    std::shared_ptr<TextPreferences> m_preferences;
};

#include "platform/service_provider.h"

// The repository over the system's credential store and the application's preferences.
inline const ServiceProvider<DeploySettingsRepository> deploySettingsRepositoryProvider{
    [](Ref&) {
        return std::make_shared<DeploySettingsRepository>(
            std::make_shared<KeychainCredentialStore>(QStringLiteral("TulmNote")),
            std::make_shared<QSettingsTextPreferences>());
    }};
