// The part of the update rehearsal that needs no display and no root: a release published the
// way scripts/update-rehearsal publishes one (signed by scripts/sign-update-package, a flat
// manifest naming both packages, a loopback host) is found, downloaded, verified and handed
// over by the application's own classes, with this build's switches and with the
// distribution.txt files the packages ship.
#include "providers/update/app_update_controller.h"
#include "update/update_settings.h"

#include "support/app_update_test_support.h"
#include "support/loopback_http_server.h"
#include "support/real_core.h"
#include "support/recording_installer.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace testing_support;
using Json = nlohmann::ordered_json;

namespace {

const QString kSeed = QStringLiteral(TULM_TEST_SOURCE_DIR
                                     "/tests/fixtures/update/dev_update_signing_seed.b64");

// Runs scripts/sign-update-package; its standard output, or a failure.
QByteArray runSigningScript(const QStringList& arguments) {
    QProcess script;
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(TULM_TEST_SOURCE_DIR "/scripts/sign-update-package")} +
                     arguments);
    if (!script.waitForFinished(30'000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0) {
        ADD_FAILURE() << "sign-update-package failed: " << script.readAllStandardError().data();
        return {};
    }
    return script.readAllStandardOutput();
}

// The manifest members the script prints for `package` ("sha256_hex": …, three lines).
Json signedMembers(const QString& package) {
    const QByteArray printed = runSigningScript({package, kSeed});
    return Json::parse("{" + printed.toStdString() + "}", nullptr, false);
}

QString packagingFolder(const char* variant) {
    return QDir(QStringLiteral(TULM_TEST_PACKAGING_DIR)).filePath(QLatin1String(variant));
}

class UpdateRehearsal : public ::testing::Test {
protected:
    void SetUp() override {
        forgetUpdatePreferences();
        cacheDir = QDir(makeTempDir(QStringLiteral("rehearsal-docs")))
                       .filePath(QStringLiteral("cache/app_update"));
        published = makeTempDir(QStringLiteral("rehearsal-host"));
    }

    // This build's own settings; only the host is the rehearsal's, as a build configured with
    // it would have.
    void makeContainer(const QString& packagedFolder) {
        container = std::make_unique<ProviderContainer>();
        useRealCore(*container);
        container->overrideWith(updateSettingsProvider, [this, packagedFolder](Ref&) {
            auto settings = std::make_shared<UpdateSettings>(UpdateSettings::fromBuild());
            settings->baseUrl = server.baseUrl();
            settings->updateCacheDir = [dir = cacheDir] { return dir; };
            settings->variant = [packagedFolder] { return readDistributionVariant(packagedFolder); };
            return settings;
        });
        container->overrideWith(platformInstallerProvider, [this](Ref&) { return installer; });
    }

    // Writes a package file, signs it with the script and serves it; its manifest members.
    Json publishPackage(const QString& name, const QByteArray& content) {
        const QString path = QDir(published).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        Json members = signedMembers(path);
        EXPECT_FALSE(members.is_discarded());
        const std::string urlPath = "/pkgs/" + name.toStdString();
        server.serve("GET", urlPath, 200, content.toStdString(), "application/octet-stream");
        members["download_url"] = server.baseUrl().toStdString() + urlPath;
        return members;
    }

    // A release one build above the running one, with both packages in the flat form.
    void publishNextBuild() {
        const UpdateSettings running = UpdateSettings::fromBuild();
        Json manifest = Json::object();
        manifest["version"] = running.runningVersion.toStdString();
        manifest["build_number"] = running.runningBuild.toLongLong() + 1;
        manifest["mandatory"] = false;
        manifest["rollout_percent"] = 100;
        manifest["release_notes"] = "Rehearsal";
        // The packages' own names: version and build number, as CPack names them.
        const QString version =
            running.runningVersion + QStringLiteral("+%1").arg(running.runningBuild.toLongLong() + 1);
        const struct {
            const char* key;
            QString name;
        } packages[] = {
            {"setup", QStringLiteral("tulm-note_%1_amd64.deb").arg(version)},
            {"portable", QStringLiteral("tulm-note-%1-linux-x86_64.tar.gz").arg(version)},
        };
        for (const auto& package : packages) {
            const Json members = publishPackage(package.name, package.name.toUtf8() + " content");
            const std::string prefix = std::string("artifact_") + package.key + "_";
            manifest[prefix + "download_url"] = members.value("download_url", "");
            manifest[prefix + "sha256"] = members.value("sha256_hex", "");
            manifest[prefix + "sha256_sig"] = members.value("sha256_sig_b64", "");
            manifest[prefix + "size"] = members.value("size_bytes", 0);
        }
        server.serve("GET", "/app-pkgs/linux/latest.json", 200, manifest.dump());
    }

    AppUpdateController& controller() { return container->read(appUpdateControllerProvider); }

    LoopbackHttpServer server;
    QString cacheDir;
    QString published;
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(UpdateRehearsal, EachPackageTakesItsOwnPathToTheUser) {
    struct Case {
        const char* packaged; // the folder of distribution.txt the package ships
        QString fileName;
        bool handedToInstaller;
    };
    const UpdateSettings running = UpdateSettings::fromBuild();
    const QString version =
        running.runningVersion + QStringLiteral("+%1").arg(running.runningBuild.toLongLong() + 1);
    const Case cases[] = {
        {"setup", QStringLiteral("tulm-note_%1_amd64.deb").arg(version), true},
        {"portable", QStringLiteral("tulm-note-%1-linux-x86_64.tar.gz").arg(version), false},
    };
    publishNextBuild();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packaged);
        forgetUpdatePreferences();
        QDir(cacheDir).removeRecursively();
        installer = std::make_shared<RecordingInstaller>();
        makeContainer(packagingFolder(c.packaged));

        runTask(controller().check(AppUpdateTrigger::manual));
        ASSERT_EQ(controller().state().phase, AppUpdatePhase::sideloadReady)
            << controller().state().errorMessage.value_or(QString()).toStdString();
        const QString package = QDir(cacheDir).filePath(c.fileName);
        EXPECT_EQ(controller().state().localPath.value_or(QString()).toStdString(),
                  package.toStdString());

        runTask(controller().confirmInstallDownloaded());
        if (c.handedToInstaller) {
            EXPECT_EQ(installer->opened.join(u',').toStdString(),
                      QFileInfo(package).canonicalFilePath().toStdString());
            EXPECT_EQ(installer->quits, 1);
        } else {
            EXPECT_EQ(installer->opened.join(u',').toStdString(), "");
            EXPECT_EQ(installer->folders.join(u',').toStdString(),
                      QFileInfo(cacheDir).canonicalFilePath().toStdString());
            EXPECT_EQ(installer->quits, 0);
        }
        container.reset();
    }
}

// The key a release build is configured with is the one the script prints for the seed that
// signs its packages.
TEST_F(UpdateRehearsal, TheScriptPrintsThePublicKeyOfItsSeed) {
    QFile trusted(QStringLiteral(TULM_TEST_SOURCE_DIR
                                 "/tests/fixtures/update/dev_update_public_key.b64"));
    ASSERT_TRUE(trusted.open(QIODevice::ReadOnly));
    EXPECT_EQ(runSigningScript({QStringLiteral("--public-key"), kSeed}).trimmed(),
              trusted.readAll().trimmed());
}

} // namespace
