#include "services/publish/deploy_settings_repository.h"

#include "platform/logger.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>

#include <nlohmann/json.hpp>

namespace {

using ordered_json = nlohmann::ordered_json;

// The settings document, or none when it is missing, blank, not JSON or not an object.
std::optional<ordered_json> parseDocument(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    ordered_json doc = ordered_json::parse(text->toStdString(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

} // namespace

std::optional<QString> QSettingsTextPreferences::read(const QString& key) {
    QSettings settings;
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void QSettingsTextPreferences::write(const QString& key, const QString& value) {
    QSettings settings;
    settings.setValue(key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw StateError(QStringLiteral("preferences not written"));
}

DeploySettingsRepository::DeploySettingsRepository(std::shared_ptr<CredentialStore> store,
                                                   std::shared_ptr<TextPreferences> preferences)
    : m_store(std::move(store)), m_preferences(std::move(preferences)) {}

QString DeploySettingsRepository::entryKey(DeployPlatformKind kind) {
    return QStringLiteral("deploy/") + deployPlatformWireValue(kind);
}

void DeploySettingsRepository::removeLegacyMember() {
    std::optional<ordered_json> doc =
        parseDocument(m_preferences->read(QLatin1String(kLegacyDocumentKey)));
    if (!doc || !doc->contains("deploy"))
        return;
    doc->erase("deploy");
    m_preferences->write(QLatin1String(kLegacyDocumentKey), QString::fromStdString(doc->dump()));
}

QCoro::Task<void> DeploySettingsRepository::moveLegacyCredentials() {
    const std::optional<ordered_json> doc =
        parseDocument(m_preferences->read(QLatin1String(kLegacyDocumentKey)));
    if (!doc || !doc->contains("deploy"))
        co_return;
    std::optional<DeploySettings> legacy;
    const ordered_json& member = (*doc)["deploy"];
    if (member.is_object()) {
        const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(member.dump()));
        try {
            legacy = DeploySettings::fromJson(json.object());
        } catch (const FormatError&) {
        }
    }
    if (!legacy) {
        // It can never be moved; left there, whatever tokens it holds stay in the clear.
        removeLegacyMember();
        Logger::instance().warning(
            QStringLiteral("[Deploy] removed a \"deploy\" member of an unreadable shape from the "
                           "settings document"));
        co_return;
    }
    for (const DeployPlatformKind kind : kDeployPlatformKinds) {
        const auto& config = legacy->configFor(kind);
        if (!config)
            continue;
        // An entry already in the store is newer than the document.
        if (co_await m_store->read(entryKey(kind)))
            continue;
        co_await m_store->write(
            entryKey(kind), QString::fromUtf8(QJsonDocument(config->toJson()).toJson(QJsonDocument::Compact)));
    }
    removeLegacyMember();
    Logger::instance().info(QStringLiteral("[Deploy] moved the deploy credentials into the system "
                                           "credential store"));
}

QCoro::Task<DeploySettings> DeploySettingsRepository::load() {
    try {
        co_await moveLegacyCredentials();
    } catch (const std::exception& e) {
        // The document stays as it was; the next load tries again.
        Logger::instance().error(QStringLiteral("[Deploy] moving the deploy credentials failed: "), e);
    }
    try {
        DeploySettings settings;
        for (const DeployPlatformKind kind : kDeployPlatformKinds) {
            const std::optional<QString> secret = co_await m_store->read(entryKey(kind));
            if (!secret)
                continue;
            QJsonParseError error{};
            const QJsonDocument json = QJsonDocument::fromJson(secret->toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !json.isObject())
                throw FormatError(QStringLiteral("the stored credentials of %1 are not a JSON object")
                                      .arg(deployPlatformWireValue(kind)));
            settings = settings.withPlatformConfig(kind, DeployPlatformConfig::fromJson(json.object()));
        }
        co_return settings;
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] reading the deploy credentials failed: "), e);
        co_return DeploySettings{};
    }
}

QCoro::Task<void> DeploySettingsRepository::savePlatformConfig(
    DeployPlatformKind kind, std::optional<DeployPlatformConfig> config) {
    try {
        if (config)
            co_await m_store->write(entryKey(kind), QString::fromUtf8(QJsonDocument(config->toJson())
                                                                          .toJson(QJsonDocument::Compact)));
        else
            co_await m_store->remove(entryKey(kind));
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Deploy] saving the %1 credentials failed: ")
                                     .arg(deployPlatformWireValue(kind)),
                                 e);
        throw;
    }
}
