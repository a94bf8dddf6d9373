#include "models/update/latest_release.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

FormatError wrongType(const char* record, const char* key, const Json& value) {
    return FormatError(QStringLiteral("%1.%2: unexpected %3")
                           .arg(QLatin1String(record), QLatin1String(key),
                                QString::fromUtf8(value.type_name())));
}

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Any JSON number, truncated toward zero.
qint64 truncatedNumber(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
        throw FormatError(QStringLiteral("number out of range"));
    return static_cast<qint64>(std::trunc(d));
}

QString requiredText(const Json& object, const char* record, const char* key) {
    const Json* value = member(object, key);
    if (!value || value->is_null())
        throw FormatError(QStringLiteral("%1.%2 is required")
                              .arg(QLatin1String(record), QLatin1String(key)));
    if (!value->is_string())
        throw wrongType(record, key, *value);
    return text(value->get<std::string>());
}

std::optional<QString> optionalText(const Json& object, const char* record, const char* key) {
    const Json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw wrongType(record, key, *value);
    return text(value->get<std::string>());
}

std::optional<qint64> optionalNumber(const Json& object, const char* record, const char* key) {
    const Json* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        throw wrongType(record, key, *value);
    return truncatedNumber(*value);
}

Json nullable(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// The flat form's text value: trimmed, absent when empty or not text.
std::optional<QString> flatText(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const QString value = text(it->get<std::string>()).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<OtaArtifactQuad> quadFromVariantKeys(const Json& object, const std::string& prefix) {
    const std::optional<QString> url = flatText(object, prefix + "download_url");
    if (!url)
        return std::nullopt;
    OtaArtifactQuad quad;
    quad.downloadUrl = *url;
    quad.sha256Hex = flatText(object, prefix + "sha256");
    quad.sha256SigB64 = flatText(object, prefix + "sha256_sig");
    if (const auto size = object.find(prefix + "size"); size != object.end() && size->is_number()) {
        try {
            quad.sizeBytes = truncatedNumber(*size);
        } catch (const FormatError&) {
        }
    }
    return quad;
}

} // namespace

QString distributionVariantName(DistributionVariant variant) {
    return variant == DistributionVariant::setup ? QStringLiteral("setup")
                                                 : QStringLiteral("portable");
}

DistributionVariant readDistributionVariant(const QString& folder) {
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    const QString path = QDir(dir).filePath(QStringLiteral("distribution.txt"));
    QFile file(path);
    if (!file.exists()) {
        appLog().warning(
            QStringLiteral("distribution.txt missing, choosing the portable package: ") + path);
        return DistributionVariant::portable;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        appLog().error(
            QStringLiteral("reading distribution.txt failed, choosing the portable package: ") +
            file.errorString());
        return DistributionVariant::portable;
    }
    const QString content = QString::fromUtf8(file.readAll());
    const QString first = content.section(QLatin1Char('\n'), 0, 0);
    if (content.isEmpty()) {
        appLog().warning(QStringLiteral("distribution.txt empty, choosing the portable package"));
        return DistributionVariant::portable;
    }
    const QString line = first.trimmed().toLower();
    if (line == QLatin1String("setup"))
        return DistributionVariant::setup;
    if (line != QLatin1String("portable"))
        appLog().error(QStringLiteral("distribution.txt's first line is invalid: \"") + first +
                       QStringLiteral("\", choosing the portable package"));
    return DistributionVariant::portable;
}

LatestReleaseManifest LatestReleaseManifest::fromJson(const Json& json) {
    constexpr const char* kRecord = "LatestReleaseManifest";
    if (!json.is_object())
        throw FormatError(QStringLiteral("LatestReleaseManifest: not an object"));
    LatestReleaseManifest m;
    m.version = requiredText(json, kRecord, "version");
    const std::optional<qint64> build = optionalNumber(json, kRecord, "build_number");
    if (!build)
        throw FormatError(QStringLiteral("LatestReleaseManifest.build_number is required"));
    m.buildNumber = *build;
    m.packageId = optionalText(json, kRecord, "package_id")
                      .value_or(QStringLiteral(TULM_PACKAGE_ID));
    m.releaseDate = optionalText(json, kRecord, "release_date");
    m.releaseNotes = optionalText(json, kRecord, "release_notes").value_or(QString());
    if (const Json* mandatory = member(json, "mandatory"); mandatory && !mandatory->is_null()) {
        if (!mandatory->is_boolean())
            throw wrongType(kRecord, "mandatory", *mandatory);
        m.mandatory = mandatory->get<bool>();
    }
    m.rolloutPercent = optionalNumber(json, kRecord, "rollout_percent").value_or(100);
    m.appStoreUrl = optionalText(json, kRecord, "app_store_url");
    m.appStoreId = optionalText(json, kRecord, "app_store_id");
    return m;
}

Json LatestReleaseManifest::toJson() const {
    Json json = Json::object();
    json["version"] = version.toStdString();
    json["build_number"] = buildNumber;
    json["package_id"] = packageId.toStdString();
    json["release_date"] = nullable(releaseDate);
    json["release_notes"] = releaseNotes.toStdString();
    json["mandatory"] = mandatory;
    json["rollout_percent"] = rolloutPercent;
    json["app_store_url"] = nullable(appStoreUrl);
    json["app_store_id"] = nullable(appStoreId);
    return json;
}

bool OtaArtifactQuad::isSideloadCryptoComplete() const {
    return !sha256Hex.value_or(QString()).trimmed().isEmpty() &&
           !sha256SigB64.value_or(QString()).trimmed().isEmpty();
}

OtaArtifactQuad OtaArtifactQuad::fromJson(const Json& json) {
    constexpr const char* kRecord = "OtaArtifactQuad";
    if (!json.is_object())
        throw FormatError(QStringLiteral("OtaArtifactQuad: not an object"));
    OtaArtifactQuad quad;
    quad.downloadUrl = requiredText(json, kRecord, "download_url");
    quad.sha256Hex = optionalText(json, kRecord, "sha256_hex");
    quad.sha256SigB64 = optionalText(json, kRecord, "sha256_sig_b64");
    quad.sizeBytes = optionalNumber(json, kRecord, "size_bytes");
    return quad;
}

Json OtaArtifactQuad::toJson() const {
    Json json = Json::object();
    json["download_url"] = downloadUrl.toStdString();
    json["sha256_hex"] = nullable(sha256Hex);
    json["sha256_sig_b64"] = nullable(sha256SigB64);
    json["size_bytes"] = sizeBytes ? Json(*sizeBytes) : Json(nullptr);
    return json;
}

std::optional<OtaArtifactQuad> OtaArtifactResolver::resolve(const Json& object,
                                                            const VariantSource& variant) {
    if (!object.is_object())
        return std::nullopt;
    if (auto quad = quadFromVariantKeys(object, "artifact_"))
        return quad;
    const DistributionVariant line = variant ? variant() : readDistributionVariant();
    const QString name = distributionVariantName(line);
    if (auto quad = quadFromVariantKeys(object, "artifact_" + name.toStdString() + "_"))
        return quad;
    appLog().warning(QStringLiteral("latest.json lacks the artifact_") + name +
                     QStringLiteral("_* quadruple"));
    return std::nullopt;
}

QString LatestRelease::fingerprint() const {
    return manifest.version + QLatin1Char('|') + QString::number(manifest.buildNumber);
}

LatestRelease LatestRelease::fromJson(const Json& json,
                                      const OtaArtifactResolver::VariantSource& variant) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("LatestRelease: not an object"));
    LatestRelease release;
    if (const Json* nested = member(json, "manifest"); nested && nested->is_object()) {
        release.manifest = LatestReleaseManifest::fromJson(*nested);
        if (const Json* artifact = member(json, "artifact"); artifact && artifact->is_object())
            release.artifact = OtaArtifactQuad::fromJson(*artifact);
        return release;
    }
    release.manifest = LatestReleaseManifest::fromJson(json);
    release.artifact = OtaArtifactResolver::resolve(json, variant);
    return release;
}

Json LatestRelease::toJson() const {
    Json json = Json::object();
    json["manifest"] = manifest.toJson();
    if (artifact)
        json["artifact"] = artifact->toJson();
    return json;
}

size_t qHash(const LatestReleaseManifest& m, size_t seed) {
    return qHashMulti(seed, m.version, m.buildNumber, m.packageId, m.releaseDate.value_or(QString()),
                      m.releaseDate.has_value(), m.releaseNotes, m.mandatory, m.rolloutPercent,
                      m.appStoreUrl.value_or(QString()), m.appStoreUrl.has_value(),
                      m.appStoreId.value_or(QString()), m.appStoreId.has_value());
}

size_t qHash(const OtaArtifactQuad& a, size_t seed) {
    return qHashMulti(seed, a.downloadUrl, a.sha256Hex.value_or(QString()), a.sha256Hex.has_value(),
                      a.sha256SigB64.value_or(QString()), a.sha256SigB64.has_value(),
                      a.sizeBytes.value_or(0), a.sizeBytes.has_value());
}

size_t qHash(const LatestRelease& release, size_t seed) {
    seed = qHash(release.manifest, seed);
    return release.artifact ? qHash(*release.artifact, seed) : qHashMulti(seed, false);
}

QString toString(const LatestRelease& release) {
    return QStringLiteral("LatestRelease(manifest: %1, artifact: %2)")
        .arg(QString::fromStdString(release.manifest.toJson().dump()),
             release.artifact ? QString::fromStdString(release.artifact->toJson().dump())
                              : QStringLiteral("null"));
}
