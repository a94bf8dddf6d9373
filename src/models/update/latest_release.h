#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// The distribution variant of this installation: the Debian package or the portable archive.
enum class DistributionVariant { setup, portable };

QString distributionVariantName(DistributionVariant variant);

// The variant named by the first line of "distribution.txt" in `folder` (the folder of the
// running executable when empty). Anything unreadable or unknown is `portable`.
DistributionVariant readDistributionVariant(const QString& folder = {});

// The release description of "latest.json".
struct LatestReleaseManifest {
    QString version;
    qint64 buildNumber = 0;
    QString packageId;
    std::optional<QString> releaseDate;
    QString releaseNotes;
    bool mandatory = false;
    qint64 rolloutPercent = 100;
    std::optional<QString> appStoreUrl;
    std::optional<QString> appStoreId;

    // The nine keys; "version" and "build_number" are required, a key of the wrong type fails.
    // Throws FormatError.
    static LatestReleaseManifest fromJson(const nlohmann::ordered_json& json);
    // All nine keys in table order, absent values as null.
    nlohmann::ordered_json toJson() const;

    bool operator==(const LatestReleaseManifest&) const = default;
};

// The package of this installation's variant.
struct OtaArtifactQuad {
    QString downloadUrl;
    std::optional<QString> sha256Hex;
    std::optional<QString> sha256SigB64;
    std::optional<qint64> sizeBytes;

    // Digest and signature both present after trimming.
    bool isSideloadCryptoComplete() const;

    // The nested "artifact" object; "download_url" is required. Throws FormatError.
    static OtaArtifactQuad fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const OtaArtifactQuad&) const = default;
};

// The flat form's artifact keys: "artifact_" and optionally the variant and "_", then
// "download_url", "sha256", "sha256_sig", "size".
struct OtaArtifactResolver {
    using VariantSource = std::function<DistributionVariant()>;

    // Unprefixed keys first, then the variant's; nothing when neither gives a download URL.
    // `variant` is asked only when the unprefixed keys give nothing.
    static std::optional<OtaArtifactQuad> resolve(const nlohmann::ordered_json& object,
                                                  const VariantSource& variant = {});
};

struct LatestRelease {
    LatestReleaseManifest manifest;
    std::optional<OtaArtifactQuad> artifact;

    bool hasSideloadCryptoMetadata() const {
        return artifact && artifact->isSideloadCryptoComplete();
    }
    // "version|build", the value kept when the user skips this release.
    QString fingerprint() const;

    // The nested form when "manifest" is an object, the flat form otherwise. Throws FormatError
    // for a missing required key or a key of the wrong type.
    static LatestRelease fromJson(const nlohmann::ordered_json& json,
                                  const OtaArtifactResolver::VariantSource& variant = {});
    // Always the nested form.
    nlohmann::ordered_json toJson() const;

    bool operator==(const LatestRelease&) const = default;
};

size_t qHash(const LatestReleaseManifest& manifest, size_t seed = 0);
size_t qHash(const OtaArtifactQuad& artifact, size_t seed = 0);
size_t qHash(const LatestRelease& release, size_t seed = 0);
QString toString(const LatestRelease& release);
