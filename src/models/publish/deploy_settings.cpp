/*
 * Keeps deploy credentials per platform, converts them to and from JSON, and copies them into the
 * parameters of a deploy call. Two switches carry the platform mapping: keyOf gives the JSON
 * member and configFor the field, and the reading, writing and printing loops combine them over
 * kDeployPlatformKinds. A new platform therefore needs a case in both switches and an entry in
 * that list. The text forms pass credentials through setOrNot, so their values stay out of the
 * output.
 */
#include "models/publish/deploy_settings.h"

#include "platform/app_error.h"

#include <QJsonValue>

namespace {

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A missing key and an explicit null both read as none, which matches the null that optionalText
// writes. An empty string stays a present value, so it compares unequal to none.
std::optional<QString> readText(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Without this check toString() would turn a number such as 12 into an empty string and hide
    // the malformed entry.
    if (!value.isString())
        throw FormatError(QStringLiteral("\"%1\" of deploy credentials is not text").arg(QLatin1String(key)));
    return value.toString();
}

// Tests emptiness without trimming: a token of two spaces prints "set", while isConfiguredFor
// trims it and answers false.
QString setOrNot(const std::optional<QString>& value) {
    return value && !value->isEmpty() ? QStringLiteral("set") : QStringLiteral("not set");
}

// toJson and fromJson share these strings, so changing one leaves credentials saved under the old
// key unread.
const char* keyOf(DeployPlatformKind kind) {
    switch (kind) {
    case DeployPlatformKind::vercel: return "vercel";
    case DeployPlatformKind::netlify: return "netlify";
    case DeployPlatformKind::edgeoneCn: return "edgeone_cn";
    case DeployPlatformKind::edgeoneGlobal: return "edgeone_global";
    }
    return "";
}

} // namespace

// The platform kind does not affect the answer, and the secrets are not consulted. A token of
// blanks counts as absent.
bool DeployPlatformConfig::isConfiguredFor(DeployPlatformKind) const {
    return token && !token->trimmed().isEmpty();
}

QJsonObject DeployPlatformConfig::toJson() const {
    return {{QStringLiteral("token"), optionalText(token)},
            {QStringLiteral("secretId"), optionalText(secretId)},
            {QStringLiteral("secretKey"), optionalText(secretKey)}};
}

DeployPlatformConfig DeployPlatformConfig::fromJson(const QJsonObject& json) {
    // The values fill the members by position, so this order must match the declaration order. All
    // three are optional strings, and a swap would compile without complaint.
    return {readText(json, "token"), readText(json, "secretId"), readText(json, "secretKey")};
}

QString DeployPlatformConfig::toString() const {
    return QStringLiteral("DeployPlatformConfig(token: %1, secretId: %2, secretKey: %3)")
        .arg(setOrNot(token), setOrNot(secretId), setOrNot(secretKey));
}

// The reference points into this object and must not outlive it. The last platform leaves the
// switch by break, so each path ends in a return of a real field.
const std::optional<DeployPlatformConfig>& DeploySettings::configFor(DeployPlatformKind kind) const {
    switch (kind) {
    case DeployPlatformKind::vercel: return vercel;
    case DeployPlatformKind::netlify: return netlify;
    case DeployPlatformKind::edgeoneCn: return edgeoneCn;
    case DeployPlatformKind::edgeoneGlobal: break;
    }
    return edgeoneGlobal;
}

bool DeploySettings::isConfiguredFor(DeployPlatformKind kind) const {
    const auto& config = configFor(kind);
    return config && config->isConfiguredFor(kind);
}

DeploySettings DeploySettings::withPlatformConfig(DeployPlatformKind kind,
                                                  std::optional<DeployPlatformConfig> config) const {
    DeploySettings copy = *this;
    // Casting const away is well defined here because copy is a non-const local object, and it
    // lets configFor serve for writing too. Passing none as config removes the platform's
    // credentials.
    const_cast<std::optional<DeployPlatformConfig>&>(copy.configFor(kind)) = std::move(config);
    return copy;
}

QJsonObject DeploySettings::toJson() const {
    QJsonObject out;
    for (const DeployPlatformKind kind : kDeployPlatformKinds) {
        const auto& config = configFor(kind);
        out.insert(QLatin1String(keyOf(kind)),
                   config ? QJsonValue(config->toJson()) : QJsonValue(QJsonValue::Null));
    }
    return out;
}

DeploySettings DeploySettings::fromJson(const QJsonObject& source) {
    QJsonObject json = source;
    const QJsonValue legacy = json.value(QStringLiteral("edgeone"));
    const QJsonValue china = json.value(QStringLiteral("edgeone_cn"));
    // The older value is moved in before the loop, so it gets the same checks as a current one.
    // With {"edgeone": {...}, "edgeone_cn": null} the older object is used; when both hold
    // objects, "edgeone_cn" wins. Errors in the older object's shape are reported under the name
    // "edgeone_cn".
    if (!legacy.isUndefined() && !legacy.isNull() && (china.isUndefined() || china.isNull()))
        json.insert(QStringLiteral("edgeone_cn"), legacy);
    DeploySettings out;
    for (const DeployPlatformKind kind : kDeployPlatformKinds) {
        const QJsonValue value = json.value(QLatin1String(keyOf(kind)));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isObject())
            throw FormatError(QStringLiteral("deploy credentials of \"%1\" are not an object")
                                  .arg(QLatin1String(keyOf(kind))));
        out = out.withPlatformConfig(kind, DeployPlatformConfig::fromJson(value.toObject()));
    }
    return out;
}

QString DeploySettings::toString() const {
    QStringList parts;
    for (const DeployPlatformKind kind : kDeployPlatformKinds) {
        const auto& config = configFor(kind);
        parts << QStringLiteral("%1: %2").arg(QLatin1String(keyOf(kind)),
                                               config ? config->toString() : QStringLiteral("null"));
    }
    return QStringLiteral("DeploySettings(") + parts.join(QStringLiteral(", ")) + u')';
}

// A platform without stored credentials is not refused: the three credential fields keep their
// DeployParams defaults. A caller that needs a usable token has to ask isConfiguredFor first.
DeployParams buildDeployParams(DeployPlatformKind kind, const QString& remoteSiteId,
                               const DeploySettings& settings, bool reExport) {
    DeployParams params;
    params.platform = deployPlatformWireValue(kind);
    if (const auto& config = settings.configFor(kind)) {
        params.token = config->token;
        params.secretId = config->secretId;
        params.secretKey = config->secretKey;
    }
    params.remoteSiteId = remoteSiteId;
    params.reExport = reExport;
    return params;
}

QString deployParamsDebugText(const DeployParams& params) {
    // All values go in through a single arg call, which substitutes in one pass. With chained
    // calls, a "%2" inside remoteSiteId would itself be taken as a placeholder.
    return QStringLiteral("DeployParams(platform: %1, token: %2, secretId: %3, secretKey: %4, "
                          "remoteSiteId: %5, reExport: %6)")
        .arg(params.platform, setOrNot(params.token), setOrNot(params.secretId),
             setOrNot(params.secretKey), params.remoteSiteId,
             params.reExport ? QStringLiteral("true") : QStringLiteral("false"));
}
