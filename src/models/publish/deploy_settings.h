#pragma once

#include "bridge/publishing.h"
#include "models/publish/deploy_platform.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One platform's credentials. Only the token decides whether the platform is usable.
struct DeployPlatformConfig {
    std::optional<QString> token;
    std::optional<QString> secretId;
    std::optional<QString> secretKey;

    bool isConfiguredFor(DeployPlatformKind kind) const;
    // Every key, absent values as null.
    QJsonObject toJson() const;
    // "token", "secretId" and "secretKey" must each be text or null; FormatError otherwise.
    static DeployPlatformConfig fromJson(const QJsonObject& json);
    // Names which credentials are set, never their values.
    QString toString() const;

    bool operator==(const DeployPlatformConfig&) const = default;
};

struct DeploySettings {
    std::optional<DeployPlatformConfig> vercel;
    std::optional<DeployPlatformConfig> netlify;
    std::optional<DeployPlatformConfig> edgeoneCn;
    std::optional<DeployPlatformConfig> edgeoneGlobal;

    const std::optional<DeployPlatformConfig>& configFor(DeployPlatformKind kind) const;
    bool isConfiguredFor(DeployPlatformKind kind) const;
    DeploySettings withPlatformConfig(DeployPlatformKind kind,
                                      std::optional<DeployPlatformConfig> config) const;
    QJsonObject toJson() const;
    // Reads the four platform members (null or missing: none); an older "edgeone" member stands
    // for "edgeone_cn" when that one is missing. FormatError for any other shape.
    static DeploySettings fromJson(const QJsonObject& json);
    QString toString() const;

    bool operator==(const DeploySettings&) const = default;
};

// The core's parameters for a deploy call of `kind` with the platform's credentials.
DeployParams buildDeployParams(DeployPlatformKind kind, const QString& remoteSiteId,
                               const DeploySettings& settings, bool reExport = false);
// A form of the parameters for logs: which credentials are set, never their values.
QString deployParamsDebugText(const DeployParams& params);
