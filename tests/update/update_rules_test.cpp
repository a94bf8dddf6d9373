#include "update/package_downloader.h"
#include "update/release_version.h"
#include "update/rollout_gate.h"
#include "update/update_launch_targets.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

TEST(ReleaseVersion, CoresThenBuildNumbers) {
    struct Case {
        const char* runningVersion;
        const char* runningBuild;
        const char* remoteVersion;
        qint64 remoteBuild;
        bool newer;
    } cases[] = {
        {"1.2.3", "45", "1.2.3+45", 46, true},
        {"1.2.3+99", "45", "1.2.3", 45, false},
        {"1.9.9", "1", "1.10.0", 1, true},
        {"1.10.0", "1", "1.9.9", 99, false},
        {"1.2", "1", "1.2.0", 2, true},
        {"1.2", "2", "1.2.0", 2, false},
        {"v2.0.0", "1", "0.0.1", 1, true}, // a leading "v" makes the major part 0
        {"1.2.3-beta", "5", "1.2.3", 5, false},
        {"1.2.3", "local", "1.2.3", 1, true}, // a non-integer running build counts as 0
        {"1.2.3", "local", "1.2.3", 0, false},
        {" 1.2.3 ", " 7 ", "1.2.3", 8, true},
        {"2.0.0", "1", "1.99.99", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.runningVersion) + " b" + c.runningBuild + " vs " +
                     c.remoteVersion + " b" + std::to_string(c.remoteBuild));
        EXPECT_EQ(isRemoteBuildNewer(QString::fromUtf8(c.runningBuild),
                                     QString::fromUtf8(c.runningVersion), c.remoteBuild,
                                     QString::fromUtf8(c.remoteVersion)),
                  c.newer);
    }
}

class RolloutGateTest : public ::testing::Test {
protected:
    QString cache = QDir(testing_support::makeTempDir(QStringLiteral("rollout")))
                        .filePath(QStringLiteral("cache/app_update"));
    QString file() const { return QDir(cache).filePath(QStringLiteral("luck_number.txt")); }
    void write(const QByteArray& content) {
        QDir().mkpath(cache);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray contents() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static LatestRelease release(qint64 percent) {
        LatestRelease r;
        r.manifest.version = QStringLiteral("2.0.0");
        r.manifest.buildNumber = 2;
        r.manifest.rolloutPercent = percent;
        return r;
    }
};

TEST_F(RolloutGateTest, PercentIsClampedAndAFullRolloutTouchesNoFile) {
    EXPECT_EQ(RolloutGate::clampedPercent(0), 1);
    EXPECT_EQ(RolloutGate::clampedPercent(-5), 1);
    EXPECT_EQ(RolloutGate::clampedPercent(250), 100);
    EXPECT_EQ(RolloutGate::clampedPercent(37), 37);
    EXPECT_TRUE(RolloutGate::isRolloutHit(QStringLiteral("1.0.0"), release(100), cache));
    EXPECT_TRUE(RolloutGate::isRolloutHit(QStringLiteral("1.0.0"), release(250), cache));
    EXPECT_FALSE(QDir(cache).exists());
}

TEST_F(RolloutGateTest, TheKeptNumberDecidesAndBadFilesAreDrawnAgain) {
    write("1.0.0\n30");
    EXPECT_TRUE(RolloutGate::isRolloutHit(QStringLiteral("1.0.0"), release(30), cache));
    EXPECT_FALSE(RolloutGate::isRolloutHit(QStringLiteral("1.0.0"), release(29), cache));
    EXPECT_EQ(contents(), QByteArray("1.0.0\n30"));

    const QByteArray stale[] = {"0.9.0\n30", "1.0.0", "1.0.0\n0", "1.0.0\n101", "1.0.0\nx", ""};
    for (const QByteArray& content : stale) {
        SCOPED_TRACE(content.toStdString());
        write(content);
        const int number = RolloutGate::_readOrRefreshLuckNumber(QStringLiteral("1.0.0"), file());
        EXPECT_GE(number, 1);
        EXPECT_LE(number, 100);
        EXPECT_EQ(contents(), QByteArray("1.0.0\n") + QByteArray::number(number));
    }
}

TEST(PackageFileName, KeepsOnlySafeNamesInsideTheFolder) {
    struct Case {
        const char* url;
        DistributionVariant variant;
        const char* expected;
    } cases[] = {
        {"https://h/pkgs/tulm-note_2.0.0_amd64.deb", DistributionVariant::setup,
         "tulm-note_2.0.0_amd64.deb"},
        {"https://h/pkgs/tulm-note-2.0.0.tar.gz?token=a/b", DistributionVariant::portable,
         "tulm-note-2.0.0.tar.gz"},
        {"https://h/pkgs/tulm.deb/", DistributionVariant::portable, "tulm.deb"},
        // A package's version carries its build number after a "+".
        {"https://h/pkgs/tulm-note_1.0.0+2_amd64.deb", DistributionVariant::setup,
         "tulm-note_1.0.0+2_amd64.deb"},
        {"https://h/pkgs/tulm-note-1.0.0%2B2-linux-x86_64.tar.gz", DistributionVariant::portable,
         "tulm-note-1.0.0+2-linux-x86_64.tar.gz"},
        {"https://h/pkgs/..", DistributionVariant::setup, "update.deb"},
        {"https://h/pkgs/..%2F..%2Fevil.deb", DistributionVariant::setup, "update.deb"},
        {"https://h/pkgs/..%5Cevil.deb", DistributionVariant::setup, "update.deb"},
        {"https://h/pkgs/%2e%2e", DistributionVariant::portable, "update.tar.gz"},
        {"https://h/pkgs/.hidden.deb", DistributionVariant::setup, "update.deb"},
        {"https://h/pkgs/name with space.deb", DistributionVariant::setup, "update.deb"},
        {"https://h/pkgs/installer.exe", DistributionVariant::setup, "update.deb"},
        {"https://h/pkgs/installer.exe", DistributionVariant::portable, "update.tar.gz"},
        {"https://h", DistributionVariant::setup, "update.deb"},
        {"https://h/?x=evil.deb", DistributionVariant::portable, "update.tar.gz"},
        {"https://h/pkgs/TULM.DEB", DistributionVariant::portable, "TULM.DEB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PackageDownloader::packageFileName(QUrl(QString::fromUtf8(c.url)), c.variant),
                  QString::fromUtf8(c.expected));
    }
    const QString longName = QString(97, QLatin1Char('a')) + QStringLiteral(".deb");
    EXPECT_EQ(PackageDownloader::packageFileName(QUrl(QStringLiteral("https://h/") + longName),
                                                 DistributionVariant::setup),
              QStringLiteral("update.deb"));
    const QString longest = QString(96, QLatin1Char('a')) + QStringLiteral(".deb");
    EXPECT_EQ(PackageDownloader::packageFileName(QUrl(QStringLiteral("https://h/") + longest),
                                                 DistributionVariant::setup),
              longest);
}

TEST(PackageDownloadUrl, HttpsOnlyAndPlainHttpToLoopbackWhenAllowed) {
    struct Case {
        const char* url;
        bool loopbackAllowed;
        bool allowed;
    } cases[] = {
        {"https://pkgs.example/a.deb", false, true},
        {"http://pkgs.example/a.deb", true, false},
        {"http://127.0.0.1:8080/a.deb", true, true},
        {"http://127.0.0.1:8080/a.deb", false, false},
        {"http://localhost/a.deb", true, true},
        {"http://[::1]/a.deb", true, true},
        {"file:///etc/passwd", true, false},
        {"ftp://pkgs.example/a.deb", true, false},
        {"https:///a.deb", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PackageDownloader::isAllowedDownloadUrl(QUrl(QString::fromUtf8(c.url)),
                                                          c.loopbackAllowed),
                  c.allowed);
    }
}

TEST(UpdateLaunchTargets, StoreLinksAreHttpsOrAProductId) {
    struct Case {
        std::optional<QString> link;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral(" 123456 "), QStringLiteral("https://apps.apple.com/app/id123456")},
        {QStringLiteral("https://store.example/app/tulm"),
         QStringLiteral("https://store.example/app/tulm")},
        {QStringLiteral("http://store.example/app"), std::nullopt},
        {QStringLiteral("store.example/app"), std::nullopt},
        {QStringLiteral("itms-apps://itunes.apple.com/app/id1"), std::nullopt},
        {QStringLiteral("javascript:alert(1)"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.value_or(QStringLiteral("<absent>")).toStdString());
        const auto url = UpdateLaunchTargets::_tryParseUri(c.link);
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url)
            EXPECT_EQ(url->toString(), *c.expected);
    }
}

TEST(UpdateLaunchTargets, WhatAReleaseOffers) {
    LatestRelease release;
    release.manifest.version = QStringLiteral("2.0.0");
    EXPECT_FALSE(UpdateLaunchTargets::hasAnyUserAction(release));
    release.artifact = OtaArtifactQuad{QStringLiteral("https://h/a.deb"), QStringLiteral("ab"),
                                       std::nullopt, std::nullopt};
    EXPECT_FALSE(UpdateLaunchTargets::hasSideloadArtifact(release));
    release.artifact->sha256SigB64 = QStringLiteral("c2ln");
    EXPECT_TRUE(UpdateLaunchTargets::hasSideloadArtifact(release));
    release.artifact->downloadUrl = QStringLiteral("  ");
    EXPECT_FALSE(UpdateLaunchTargets::hasSideloadArtifact(release));
    release.manifest.appStoreId = QStringLiteral("123");
    EXPECT_FALSE(UpdateLaunchTargets::hasStoreLaunchUri(release));
    release.manifest.appStoreUrl = QStringLiteral("123");
    EXPECT_TRUE(UpdateLaunchTargets::hasAnyUserAction(release));
}

} // namespace
