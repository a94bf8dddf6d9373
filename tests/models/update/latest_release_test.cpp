#include "models/update/latest_release.h"

#include "platform/app_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

using Json = nlohmann::ordered_json;

namespace {

LatestRelease read(const char* text, DistributionVariant variant = DistributionVariant::portable) {
    return LatestRelease::fromJson(Json::parse(text), [variant] { return variant; });
}

TEST(LatestRelease, ReadsTheNestedAndTheFlatForms) {
    struct Case {
        const char* name;
        const char* json;
        DistributionVariant variant;
        std::optional<OtaArtifactQuad> artifact;
    } cases[] = {
        {"nested with artifact",
         R"({"manifest": {"version": "2.0.0", "build_number": 7},
             "artifact": {"download_url": "https://h/a.deb", "sha256_hex": "ab",
                          "sha256_sig_b64": "c2ln", "size_bytes": 12.9}})",
         DistributionVariant::setup,
         OtaArtifactQuad{"https://h/a.deb", "ab", "c2ln", 12}},
        {"nested artifact that is a list gives none",
         R"({"manifest": {"version": "2.0.0", "build_number": 7}, "artifact": [1]})",
         DistributionVariant::setup, std::nullopt},
        {"flat: unprefixed keys beat variant keys",
         R"({"version": "2.0.0", "build_number": 7,
             "artifact_download_url": "https://h/plain.tar.gz", "artifact_sha256": " ab ",
             "artifact_setup_download_url": "https://h/setup.deb"})",
         DistributionVariant::setup,
         OtaArtifactQuad{"https://h/plain.tar.gz", "ab", std::nullopt, std::nullopt}},
        {"flat: the variant's keys when there are no plain ones",
         R"({"version": "2.0.0", "build_number": 7,
             "artifact_portable_download_url": "https://h/p.tar.gz",
             "artifact_setup_download_url": "https://h/s.deb", "artifact_setup_sha256": "ab",
             "artifact_setup_sha256_sig": "c2ln", "artifact_setup_size": "12"})",
         DistributionVariant::setup,
         OtaArtifactQuad{"https://h/s.deb", "ab", "c2ln", std::nullopt}},
        {"flat: a blank download URL counts as missing",
         R"({"version": "2.0.0", "build_number": 7, "artifact_download_url": "   ",
             "artifact_portable_download_url": "https://h/p.tar.gz", "artifact_portable_size": 3})",
         DistributionVariant::portable,
         OtaArtifactQuad{"https://h/p.tar.gz", std::nullopt, std::nullopt, 3}},
        {"flat without any artifact keys",
         R"({"version": "2.0.0", "build_number": 7})", DistributionVariant::portable,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LatestRelease release = read(c.json, c.variant);
        EXPECT_EQ(release.manifest.version, QStringLiteral("2.0.0"));
        EXPECT_EQ(release.manifest.buildNumber, 7);
        EXPECT_EQ(release.artifact, c.artifact);
    }
}

TEST(LatestRelease, DefaultsAndTruncatedNumbers) {
    const LatestRelease release = read(R"({"version": "1.2.3", "build_number": 9.99})");
    EXPECT_EQ(release.manifest.buildNumber, 9);
    EXPECT_EQ(release.manifest.packageId, QStringLiteral(TULM_PACKAGE_ID));
    EXPECT_EQ(release.manifest.releaseNotes, QString());
    EXPECT_FALSE(release.manifest.mandatory);
    EXPECT_EQ(release.manifest.rolloutPercent, 100);
    EXPECT_FALSE(release.manifest.releaseDate);
    EXPECT_FALSE(release.manifest.appStoreUrl);
    EXPECT_EQ(read(R"({"version": "1", "build_number": 1, "rollout_percent": 42.7})")
                  .manifest.rolloutPercent,
              42);
}

TEST(LatestRelease, AMissingOrWronglyTypedKeyFailsTheRead) {
    const char* broken[] = {
        R"({"build_number": 1})",
        R"({"version": "1.0.0", "build_number": "1"})",
        R"({"version": "1.0.0"})",
        R"({"version": 1, "build_number": 1})",
        R"({"version": "1.0.0", "build_number": 1, "mandatory": "yes"})",
        R"({"version": "1.0.0", "build_number": 1, "release_notes": 3})",
        R"({"manifest": {"version": "1.0.0", "build_number": 1}, "artifact": {"sha256_hex": "ab"}})",
        R"([1, 2])",
    };
    for (const char* json : broken) {
        SCOPED_TRACE(json);
        EXPECT_THROW(read(json), FormatError);
    }
}

TEST(LatestRelease, WritesTheNestedFormInOrderAndReadsItBack) {
    LatestRelease release;
    release.manifest.version = QStringLiteral("3.1.0");
    release.manifest.buildNumber = 31;
    release.manifest.packageId = QStringLiteral("tulm-note");
    release.manifest.releaseNotes = QStringLiteral("Faster");
    release.manifest.mandatory = true;
    release.manifest.rolloutPercent = 50;
    release.artifact = OtaArtifactQuad{QStringLiteral("https://h/t.deb"), QStringLiteral("ab"),
                                       QStringLiteral("c2ln"), 10};
    const Json json = release.toJson();
    EXPECT_EQ(json.dump(),
              R"({"manifest":{"version":"3.1.0","build_number":31,"package_id":"tulm-note",)"
              R"("release_date":null,"release_notes":"Faster","mandatory":true,)"
              R"("rollout_percent":50,"app_store_url":null,"app_store_id":null},)"
              R"("artifact":{"download_url":"https://h/t.deb","sha256_hex":"ab",)"
              R"("sha256_sig_b64":"c2ln","size_bytes":10}})");
    EXPECT_EQ(LatestRelease::fromJson(json), release);
    EXPECT_EQ(release.fingerprint(), QStringLiteral("3.1.0|31"));
    EXPECT_TRUE(release.hasSideloadCryptoMetadata());
    release.artifact->sha256SigB64 = QStringLiteral("  ");
    EXPECT_FALSE(release.hasSideloadCryptoMetadata());
}

TEST(DistributionVariantFile, FirstLineTrimmedAndLowerCased) {
    struct Case {
        std::optional<QByteArray> content;
        DistributionVariant expected;
    } cases[] = {
        {QByteArray("  Setup \nportable"), DistributionVariant::setup},
        {QByteArray("portable"), DistributionVariant::portable},
        {QByteArray("msi\n"), DistributionVariant::portable},
        {QByteArray(""), DistributionVariant::portable},
        {std::nullopt, DistributionVariant::portable},
    };
    for (const Case& c : cases) {
        const QString dir = testing_support::makeTempDir(QStringLiteral("distribution"));
        if (c.content) {
            QFile file(QDir(dir).filePath(QStringLiteral("distribution.txt")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        SCOPED_TRACE(c.content.value_or("<none>").toStdString());
        EXPECT_EQ(readDistributionVariant(dir), c.expected);
    }
}

} // namespace
