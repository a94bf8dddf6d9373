#include "providers/privacy_consent_notifier.h"
#include "providers/update/app_update_controller.h"
#include "providers/update/update_manager.h"

#include "support/app_update_test_support.h"
#include "support/loopback_http_server.h"
#include "support/real_core.h"
#include "support/recording_installer.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "support/update_signing.h"
#include "update/latest_meta_fetcher.h"
#include "update/platform_installer.h"
#include "update/rollout_gate.h"
#include "update/update_reminder_prefs.h"
#include "update/update_settings.h"
#include "platform/logger.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace testing_support;
using Json = nlohmann::ordered_json;

namespace {

const char* const kManifestPath = "/app-pkgs/linux/latest.json";

struct Release {
    std::string version = "2.0.0";
    int build = 20;
    bool mandatory = false;
    std::optional<std::string> storeUrl;
    int rolloutPercent = 100;
    bool withPackage = true;
};

class AppUpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        forgetUpdatePreferences();
        documents = makeTempDir(QStringLiteral("update-docs"));
        cacheDir = QDir(documents).filePath(QStringLiteral("cache/app_update"));
        makeContainer();
    }
    void TearDown() override { container.reset(); }

    // A fresh container: a new run of the application, with the same files and preferences.
    void makeContainer() {
        container = std::make_unique<ProviderContainer>();
        useRealCore(*container);
        container->overrideWith(updateSettingsProvider, [this](Ref&) {
            auto settings = std::make_shared<UpdateSettings>();
            settings->baseUrl = baseUrl;
            settings->runningVersion = runningVersion;
            settings->runningBuild = runningBuild;
            settings->allowLoopbackHttp = true;
            settings->updateCacheDir = [dir = cacheDir] { return dir; };
            settings->today = [this] { return today; };
            settings->variant = [] { return DistributionVariant::setup; };
            return settings;
        });
        container->overrideWith(platformInstallerProvider,
                                [this](Ref&) { return installer; });
    }

    AppUpdateController& controller() { return container->read(appUpdateControllerProvider); }
    const AppUpdateSessionState& state() { return controller().state(); }
    void check(AppUpdateTrigger trigger) { runTask(controller().check(trigger)); }

    // Publishes `release`; its package (when it has one) is `content`, signed as given.
    void publish(const Release& release, const QByteArray& content = QByteArray("package v2"),
                 std::optional<SignedPackage> signature = std::nullopt,
                 const std::string& packagePath = "/pkgs/tulm-note_2.0.0_amd64.deb") {
        Json json = Json::object();
        json["version"] = release.version;
        json["build_number"] = release.build;
        json["mandatory"] = release.mandatory;
        json["rollout_percent"] = release.rolloutPercent;
        json["release_notes"] = "Notes";
        if (release.storeUrl)
            json["app_store_url"] = *release.storeUrl;
        if (release.withPackage) {
            const SignedPackage signed_ = signature.value_or(signWithDevelopmentKey(content));
            json["artifact_setup_download_url"] = baseUrl.toStdString() + packagePath;
            json["artifact_setup_sha256"] = signed_.sha256Hex.toStdString();
            json["artifact_setup_sha256_sig"] = signed_.signatureBase64.toStdString();
            json["artifact_setup_size"] = content.size();
            server.serve("GET", packagePath, 200, content.toStdString(),
                         "application/vnd.debian.binary-package");
        }
        server.serve("GET", kManifestPath, 200, json.dump());
    }
    QString packageFile() const {
        return QDir(cacheDir).filePath(QStringLiteral("tulm-note_2.0.0_amd64.deb"));
    }
    QStringList cacheFiles() const {
        return QDir(cacheDir).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    LoopbackHttpServer server;
    QString baseUrl = server.baseUrl();
    QDate today = QDate(2026, 3, 14);
    QString runningVersion = QStringLiteral("1.0.0");
    QString runningBuild = QStringLiteral("10");
    QString documents;
    QString cacheDir;
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    std::unique_ptr<ProviderContainer> container;
};

TEST_F(AppUpdateControllerTest, AManualCheckDownloadsVerifiesKeepsAndInstallsThePackage) {
    publish(Release{});
    QList<AppUpdatePhase> phases;
    container->listen(appUpdateControllerProvider, nullptr,
                      [&](const AppUpdateSessionState& before, const AppUpdateSessionState& next) {
                          if (before.phase != next.phase)
                              phases << next.phase;
                      });
    check(AppUpdateTrigger::manual);

    EXPECT_EQ(phases, (QList<AppUpdatePhase>{AppUpdatePhase::sideloadDownloading,
                                              AppUpdatePhase::sideloadReady}));
    EXPECT_EQ(state().localPath, packageFile());
    EXPECT_FALSE(state().manualCheckBusy);
    EXPECT_FALSE(state().errorMessage);
    EXPECT_EQ(readFile(packageFile()), QByteArray("package v2"));
    EXPECT_EQ(cacheFiles(), QStringList{"tulm-note_2.0.0_amd64.deb"});
    const auto record = PendingInstallStore::load();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, packageFile());
    EXPECT_EQ(record->release, *state().release);
    EXPECT_FALSE(record->handedOver);

    // A .deb goes to the desktop's package installer, then the application quits the usual way.
    runTask(controller().confirmInstallDownloaded());
    EXPECT_EQ(installer->opened, QStringList{QFileInfo(packageFile()).canonicalFilePath()});
    EXPECT_EQ(installer->mimeTypes, QStringList{"application/vnd.debian.binary-package"});
    EXPECT_EQ(installer->quits, 1);
    // Kept until the build it installs runs: an installer closed unfinished leaves it offered.
    const auto handed = PendingInstallStore::load();
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->handedOver);
}

// "Install now" on a desktop where nothing installs a .deb quit with nothing installed, and the
// next start downloaded the package again and showed the same mandatory dialog. With an archive
// manager as the handler of .deb files, the archive manager got the package and said it could
// not open it, and every start showed the same dialog again.
TEST_F(AppUpdateControllerTest, APackageNothingInstallsIsKeptShownAndNotDownloadedAgain) {
    const std::string package = "/pkgs/tulm-note_2.0.0_amd64.deb";
    Release mandatory;
    mandatory.mandatory = true;
    publish(mandatory);
    check(AppUpdateTrigger::coldStart);
    ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);

    const struct {
        const char* name;
        std::optional<DesktopHandler> handler;
        bool opens;
        const char* code;
    } refusals[] = {
        {"nothing opens a .deb", std::nullopt, true, AppUpdateErrors::noPackageInstaller},
        {"an archive manager opens it",
         DesktopHandler{QStringLiteral("xarchiver.desktop"),
                        {QStringLiteral("GTK"), QStringLiteral("Utility"),
                         QStringLiteral("Archiving"), QStringLiteral("Compression")}},
         true, AppUpdateErrors::noPackageInstaller},
        {"the installer fails", installer->packageHandler, false,
         AppUpdateErrors::installFailed},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        installer->packageHandler = refusal.handler;
        installer->openResult = refusal.opens;
        installer->opened.clear();
        if (state().phase == AppUpdatePhase::error)
            runTask(controller().retryAfterError());
        else
            runTask(controller().confirmInstallDownloaded());
        EXPECT_EQ(state().phase, AppUpdatePhase::error);
        EXPECT_EQ(state().errorMessage, QString::fromLatin1(refusal.code));
        EXPECT_TRUE(state().isManualInstall());
        EXPECT_TRUE(state().isBlockingMandatory());
        EXPECT_EQ(state().localPath, packageFile());
        EXPECT_EQ(state().installCommand,
                  QStringLiteral("sudo apt install '") + packageFile() + QLatin1Char('\''));
        // Only a package installer is handed the package.
        EXPECT_EQ(installer->opened.size(), refusal.code == AppUpdateErrors::installFailed ? 1 : 0);
        EXPECT_EQ(installer->quits, 0);
        EXPECT_TRUE(PendingInstallStore::load());
        EXPECT_FALSE(PendingInstallStore::load()->handedOver);
        EXPECT_EQ(readFile(packageFile()), QByteArray("package v2"));
    }
    // The user leaves to install it by hand.
    controller().quitToInstallByHand();
    EXPECT_EQ(installer->quits, 1);

    // The next start offers the same package again, checked but not downloaded.
    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    EXPECT_EQ(state().localPath, packageFile());
    EXPECT_EQ(server.count(package), 1);

    // A package installer takes it this time, and the application quits.
    installer->packageHandler =
        DesktopHandler{QStringLiteral("gdebi.desktop"), {QStringLiteral("PackageManager")}};
    installer->openResult = true;
    runTask(controller().confirmInstallDownloaded());
    EXPECT_EQ(installer->quits, 2);
    ASSERT_TRUE(PendingInstallStore::load());
    EXPECT_TRUE(PendingInstallStore::load()->handedOver);

    // The installer was closed without installing: the next start of the old build offers the
    // way by hand, still blocking, instead of the same "Install now".
    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::error);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::installNotDone));
    EXPECT_TRUE(state().isManualInstall());
    EXPECT_TRUE(state().isBlockingMandatory());
    EXPECT_EQ(state().localPath, packageFile());
    EXPECT_EQ(state().installCommand,
              QStringLiteral("sudo apt install '") + packageFile() + QLatin1Char('\''));
    EXPECT_EQ(server.count(package), 1);
    EXPECT_EQ(server.count(kManifestPath), 1);
    // Retry hands it to the installer again.
    runTask(controller().retryAfterError());
    EXPECT_EQ(installer->quits, 3);

    // The new build runs: the package and its record are gone, nothing is offered.
    runningVersion = QStringLiteral("2.0.0");
    runningBuild = QStringLiteral("20");
    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_FALSE(PendingInstallStore::load());
    EXPECT_TRUE(cacheFiles().filter(QStringLiteral(".deb")).isEmpty())
        << cacheFiles().join(u',').toStdString();
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);
    EXPECT_EQ(server.count(package), 1);
}

TEST_F(AppUpdateControllerTest, ARecordedPackageWhoseDigestNoLongerHoldsIsDownloadedAgain) {
    publish(Release{});
    check(AppUpdateTrigger::manual);
    ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    writeFile(packageFile(), "package v3");

    makeContainer();
    check(AppUpdateTrigger::manual);
    EXPECT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    EXPECT_EQ(readFile(packageFile()), QByteArray("package v2"));
    EXPECT_EQ(server.count("/pkgs/tulm-note_2.0.0_amd64.deb"), 2);
}

TEST_F(AppUpdateControllerTest, ACheckADownloadAndAVerificationEachLogOneLine) {
    QStringList lines;
    Logger::instance().setObserver([&](LogLevel level, const QString& line) {
        if (level == LogLevel::Info && line.contains(QLatin1String("[AppUpdate]")))
            lines << line;
    });
    const SignedPackage signature = signWithDevelopmentKey(QByteArray("package v2"));
    publish(Release{}, QByteArray("package v2"), signature);
    check(AppUpdateTrigger::manual);
    Logger::instance().setObserver({});
    ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);

    const auto count = [&](const QString& start) {
        return lines.filter(QRegularExpression(QLatin1Char('^') + start)).size();
    };
    EXPECT_EQ(count(QStringLiteral(R"(\[AppUpdate\] update check: latest 2\.0\.0\+20, )"
                                   R"(running 1\.0\.0\+10, \d+ ms$)")),
              1)
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral(R"(\[AppUpdate\] downloaded tulm-note_2\.0\.0_amd64\.deb )"
                                   R"(\(2\.0\.0\+20\), 10 bytes in \d+ ms$)")),
              1)
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral(R"(\[AppUpdate\] verified tulm-note_2\.0\.0_amd64\.deb )"
                                   R"(\(digest and signature\) in \d+ ms$)")),
              1)
        << lines.join(u'\n').toStdString();
    // Neither the host's addresses nor the signature go to the log.
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String("127.0.0.1"))) << line.toStdString();
        EXPECT_FALSE(line.contains(signature.signatureBase64)) << line.toStdString();
    }
}

// With no file manager, "Install now" on a portable archive closed the dialog with nothing
// shown and nothing logged, and a mandatory release stopped blocking.
TEST_F(AppUpdateControllerTest, APortableArchiveStaysOnScreenWithItsFolder) {
    Release mandatory;
    mandatory.mandatory = true;
    publish(mandatory, QByteArray("archive"), std::nullopt, "/pkgs/tulm-note-2.0.0.tar.gz");
    for (const bool fileManager : {true, false}) {
        SCOPED_TRACE(fileManager);
        makeContainer();
        installer->folders.clear();
        if (!fileManager)
            installer->fileManager.reset();
        check(AppUpdateTrigger::manual);
        ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);
        runTask(controller().confirmInstallDownloaded());
        EXPECT_EQ(installer->folders,
                  fileManager ? QStringList{QFileInfo(cacheDir).canonicalFilePath()}
                              : QStringList());
        EXPECT_TRUE(installer->opened.isEmpty());
        EXPECT_EQ(installer->quits, 0);
        EXPECT_EQ(state().phase, AppUpdatePhase::error);
        EXPECT_EQ(state().errorMessage,
                  QString::fromLatin1(fileManager ? AppUpdateErrors::unpackArchive
                                                  : AppUpdateErrors::folderNotShown));
        EXPECT_TRUE(state().isManualInstall());
        EXPECT_TRUE(state().isBlockingMandatory());
        EXPECT_FALSE(state().installCommand);
        EXPECT_FALSE(PendingInstallStore::load()->handedOver);
    }
}

TEST_F(AppUpdateControllerTest, AHandOverThatFailsKeepsThePackageAndSaysSo) {
    publish(Release{});
    check(AppUpdateTrigger::manual);
    installer->openResult = false;
    runTask(controller().confirmInstallDownloaded());
    EXPECT_EQ(state().phase, AppUpdatePhase::error);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::installFailed));
    EXPECT_EQ(installer->quits, 0);
    EXPECT_TRUE(PendingInstallStore::load());
    EXPECT_TRUE(QFileInfo::exists(packageFile()));

    installer->openResult = true;
    runTask(controller().retryAfterError());
    EXPECT_EQ(installer->opened.size(), 2);
    EXPECT_EQ(installer->quits, 1);
}

TEST_F(AppUpdateControllerTest, ASecondColdStartTheSameDayMakesNoRequest) {
    publish(Release{});
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::optionalDiscoveryBanner);
    EXPECT_EQ(state().bannerChannel, AppUpdateBannerChannel::sideload);
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::optionalDiscoveryBanner);
    EXPECT_EQ(server.count(kManifestPath), 1);

    today = today.addDays(1);
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(server.count(kManifestPath), 2);
    controller().dismissOptionalDiscovery();
    check(AppUpdateTrigger::manual);
    EXPECT_EQ(server.count(kManifestPath), 3);
    // A banner offer never downloads by itself.
    EXPECT_EQ(server.count("/pkgs/tulm-note_2.0.0_amd64.deb"), 1);
}

TEST_F(AppUpdateControllerTest, AFailedDownloadLeavesNothingBehind) {
    publish(Release{});
    server.serve("GET", "/pkgs/tulm-note_2.0.0_amd64.deb", 404, "gone", "text/plain");
    writeFile(packageFile() + QStringLiteral(".part"), "stale part");
    writeFile(packageFile(), "older package");
    check(AppUpdateTrigger::manual);
    EXPECT_EQ(state().phase, AppUpdatePhase::error);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::downloadFailed));
    EXPECT_FALSE(state().downloadProgress);
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u',').toStdString();
    EXPECT_FALSE(PendingInstallStore::load());
}

TEST_F(AppUpdateControllerTest, APackageThatFailsVerificationIsDeleted) {
    const QByteArray content("package v2");
    const SignedPackage cases[] = {signWithOtherKey(content),
                                   signWithDevelopmentKey(QByteArray("another package"))};
    for (const SignedPackage& signature : cases) {
        SCOPED_TRACE(signature.sha256Hex.toStdString());
        publish(Release{}, content, signature);
        check(AppUpdateTrigger::manual);
        EXPECT_EQ(state().phase, AppUpdatePhase::error);
        EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::verifyFailed));
        EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u',').toStdString();
        EXPECT_FALSE(PendingInstallStore::load());
        controller().clearError();
    }
}

TEST_F(AppUpdateControllerTest, CancellingADownloadEndsIdleWithoutAnError) {
    // The manifest names the size the trickling answer declares.
    publish(Release{}, QByteArray(1 << 20, 'x'));
    // A package that trickles until the client goes away.
    std::atomic<bool> firstByteSent{false};
    server.on("GET", "/pkgs/tulm-note_2.0.0_amd64.deb",
              [&](const httplib::Request&, httplib::Response& response) {
                  response.set_content_provider(
                      1 << 20, "application/octet-stream",
                      [&](size_t, size_t, httplib::DataSink& sink) {
                          const auto deadline =
                              std::chrono::steady_clock::now() + std::chrono::seconds(20);
                          while (!server.isStopping() &&
                                 std::chrono::steady_clock::now() < deadline) {
                              if (!sink.write("x", 1))
                                  return false;
                              firstByteSent = true;
                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          }
                          return false;
                      });
              });
    bool finished = false;
    auto run = [](AppUpdateController& c, bool& done) -> QCoro::Task<void> {
        co_await c.check(AppUpdateTrigger::manual);
        done = true;
    };
    auto running = run(controller(), finished);
    ASSERT_TRUE(waitUntil([&] {
        return firstByteSent && state().phase == AppUpdatePhase::sideloadDownloading &&
               state().downloadProgress.value_or(0) > 0;
    }, 10000));

    controller().dismissOptionalDiscovery();
    ASSERT_TRUE(waitUntil([&] { return finished; }, 10000));
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);
    EXPECT_FALSE(state().errorMessage);
    EXPECT_TRUE(state().suppressOptionalDiscoveryThisSession);
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(u',').toStdString();
}

TEST_F(AppUpdateControllerTest, APackageChangedAfterVerificationIsRefusedAtInstall) {
    publish(Release{});
    check(AppUpdateTrigger::manual);
    ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    writeFile(packageFile(), "package v3");

    runTask(controller().confirmInstallDownloaded());
    EXPECT_TRUE(installer->opened.isEmpty());
    EXPECT_EQ(installer->quits, 0);
    EXPECT_EQ(state().phase, AppUpdatePhase::error);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::verifyFailed));
    EXPECT_FALSE(QFileInfo::exists(packageFile()));
    EXPECT_FALSE(PendingInstallStore::load());
}

// Reading and hashing a package of hundreds of megabytes held the interface thread for most of
// a second, after the download and again before the hand-over.
TEST_F(AppUpdateControllerTest, ThePackageIsCheckedWhileTheInterfaceThreadGoesOn) {
    publish(Release{});
    check(AppUpdateTrigger::manual);
    ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    writeFile(packageFile(), QByteArray(64 << 20, 'x')); // refused, once read whole

    bool finished = false;
    bool turnedMeanwhile = false;
    QTimer::singleShot(0, [&] { turnedMeanwhile = !finished; });
    auto install = [](AppUpdateController& c, bool& done) -> QCoro::Task<void> {
        co_await c.confirmInstallDownloaded();
        done = true;
    };
    auto running = install(controller(), finished);
    EXPECT_FALSE(finished);
    // A second press while the check runs starts nothing.
    runTask(controller().confirmInstallDownloaded());
    ASSERT_TRUE(waitUntil([&] { return finished; }, 20000));
    EXPECT_TRUE(turnedMeanwhile);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::verifyFailed));
    EXPECT_TRUE(installer->opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(packageFile()));
}

TEST_F(AppUpdateControllerTest, ARecordedPackageOutsideTheUpdateFolderIsRefusedAndLeftAlone) {
    const QByteArray content("package v2");
    const QString outside = QDir(documents).filePath(QStringLiteral("elsewhere/tulm.deb"));
    writeFile(outside, content);
    const QString link = QDir(cacheDir).filePath(QStringLiteral("linked.deb"));
    QDir().mkpath(cacheDir);
    ASSERT_TRUE(QFile::link(outside, link));
    publish(Release{}, content);
    check(AppUpdateTrigger::manual); // learns the release; its package is verified and recorded
    const LatestRelease release = *state().release;

    for (const QString& recorded : {outside, link}) {
        SCOPED_TRACE(recorded.toStdString());
        PendingInstallStore::save(PendingInstall{recorded, release});
        makeContainer();
        check(AppUpdateTrigger::coldStart);
        ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);
        EXPECT_EQ(state().localPath, recorded);
        runTask(controller().confirmInstallDownloaded());
        EXPECT_TRUE(installer->opened.isEmpty());
        EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::verifyFailed));
        EXPECT_FALSE(PendingInstallStore::load());
        EXPECT_EQ(readFile(outside), content);
    }
    // The link itself lay in our folder and went; what it pointed at stayed.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(AppUpdateControllerTest, AVerifiedPackageIsOfferedAfterARestartWithoutNetwork) {
    publish(Release{});
    check(AppUpdateTrigger::manual);
    ASSERT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    const int requests = int(server.requests().size());

    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::sideloadReady);
    EXPECT_EQ(state().localPath, packageFile());
    EXPECT_EQ(int(server.requests().size()), requests);
    controller().dismissInstallReady();
    EXPECT_TRUE(PendingInstallStore::load()); // "Later" keeps the record

    // Once the running build is as new as the recorded one, the record goes and the check
    // asks the host again.
    PendingInstallStore::save(PendingInstall{packageFile(), [] {
                                                 LatestRelease old;
                                                 old.manifest.version = QStringLiteral("1.0.0");
                                                 old.manifest.buildNumber = 10;
                                                 return old;
                                             }()});
    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_FALSE(PendingInstallStore::load());
    EXPECT_EQ(int(server.requests().size()), requests + 1);
    EXPECT_EQ(state().phase, AppUpdatePhase::optionalDiscoveryBanner);
}

TEST_F(AppUpdateControllerTest, WhatACheckOffers) {
    using P = AppUpdatePhase;
    using T = AppUpdateTrigger;
    const std::string store = "https://store.example/tulm";
    struct Case {
        const char* name;
        Release release;
        T trigger;
        P phase;
        std::optional<AppUpdateBannerChannel> channel = std::nullopt;
        bool alreadyLatest = false;
        bool metaInvalid = false;
        bool snoozed = false;
        bool ignored = false;
    } cases[] = {
        {"nothing newer, manual", {"1.0.0", 10}, T::manual, P::idle, {}, true},
        {"nothing newer, cold start", {"1.0.0", 10}, T::coldStart, P::idle},
        {"same core, higher build", {"1.0.0", 11}, T::coldStart, P::optionalDiscoveryBanner,
         AppUpdateBannerChannel::sideload},
        {"store link, cold start", {"2.0.0", 20, false, store, 100, false}, T::coldStart,
         P::optionalDiscoveryBanner, AppUpdateBannerChannel::store},
        {"store wins over package", {"2.0.0", 20, false, store}, T::coldStart,
         P::optionalDiscoveryBanner, AppUpdateBannerChannel::store},
        {"mandatory with store", {"2.0.0", 20, true, store}, T::coldStart, P::storeOffer},
        {"manual with store", {"2.0.0", 20, false, store}, T::manual, P::storeOffer},
        {"neither store nor package, manual", {"2.0.0", 20, false, {}, 100, false}, T::manual,
         P::idle, {}, false, true},
        {"neither store nor package, cold start", {"2.0.0", 20, false, {}, 100, false},
         T::coldStart, P::idle},
        {"snoozed today", {"2.0.0", 20}, T::coldStart, P::idle, {}, false, false, true},
        {"skipped release", {"2.0.0", 20}, T::coldStart, P::idle, {}, false, false, false, true},
        {"snoozed, manual", {"2.0.0", 20, false, store}, T::manual, P::storeOffer, {}, false,
         false, true},
        {"skipped, mandatory", {"2.0.0", 20, true, store}, T::coldStart, P::storeOffer, {}, false,
         false, true, true},
        {"outside the rollout", {"2.0.0", 20, false, {}, 40}, T::manual, P::idle, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(QLatin1String(UpdateReminderPrefs::kSnoozeDayKey));
        QSettings().remove(QLatin1String(UpdateReminderPrefs::kIgnoredFingerprintKey));
        if (c.snoozed)
            UpdateReminderPrefs::snoozeToday(today);
        if (c.ignored)
            QSettings().setValue(QLatin1String(UpdateReminderPrefs::kIgnoredFingerprintKey),
                                 QStringLiteral("2.0.0|20"));
        writeFile(QDir(cacheDir).filePath(QStringLiteral("luck_number.txt")), "1.0.0\n41");
        makeContainer();
        publish(c.release);
        check(c.trigger);
        EXPECT_EQ(state().phase, c.phase);
        EXPECT_EQ(state().bannerChannel, c.channel);
        EXPECT_EQ(state().manualAlreadyLatestSignal, c.alreadyLatest);
        EXPECT_EQ(state().manualMetaInvalidSignal, c.metaInvalid);
        EXPECT_FALSE(state().errorMessage);
        EXPECT_FALSE(state().manualCheckBusy);
    }
    EXPECT_EQ(server.count("/pkgs/tulm-note_2.0.0_amd64.deb"), 0);
    EXPECT_TRUE(installer->storeLinks.isEmpty());
}

TEST_F(AppUpdateControllerTest, AManifestThatCannotBeReadFailsTheCheck) {
    const std::pair<int, std::string> answers[] = {
        {404, "{}"},
        {500, "oops"},
        {200, ""},
        {200, "not json"},
        {200, "[1]"},
        {200, R"({"build_number": 20})"},
        {200, R"({"version": "2.0.0", "build_number": "20"})"},
    };
    for (const auto& [status, body] : answers) {
        SCOPED_TRACE(std::to_string(status) + " " + body);
        server.serve("GET", kManifestPath, status, body);
        makeContainer();
        check(AppUpdateTrigger::manual);
        EXPECT_EQ(state().phase, AppUpdatePhase::error);
        EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::metaFetchFailed));
        EXPECT_FALSE(state().manualCheckBusy);
    }
}

TEST_F(AppUpdateControllerTest, LaterAndSkipSilenceOptionalOffersForTheRun) {
    publish(Release{});
    check(AppUpdateTrigger::coldStart);
    controller().openDiscoveryDialogFromBanner();
    EXPECT_EQ(state().phase, AppUpdatePhase::sideloadPrompt);
    controller().dismissOptionalDiscovery();
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);
    today = today.addDays(1);
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);
    check(AppUpdateTrigger::manual);
    EXPECT_EQ(state().phase, AppUpdatePhase::sideloadReady);

    // Skip keeps the fingerprint for later runs.
    controller().ignoreThisReleaseAndDismiss();
    EXPECT_EQ(QSettings().value(QLatin1String(UpdateReminderPrefs::kIgnoredFingerprintKey)),
              QStringLiteral("2.0.0|20"));
    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::sideloadReady); // the verified package remains
}

TEST_F(AppUpdateControllerTest, AManualCheckDuringAColdStartCheckOnlyClearsItsBusyMark) {
    std::atomic<bool> answer{false};
    server.on("GET", kManifestPath, [&](const httplib::Request&, httplib::Response& response) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && !server.isStopping() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(R"({"version": "1.0.0", "build_number": 10})", "application/json");
    });
    bool finished = false;
    auto run = [](AppUpdateController& c, bool& done) -> QCoro::Task<void> {
        co_await c.check(AppUpdateTrigger::coldStart);
        done = true;
    };
    auto running = run(controller(), finished);
    ASSERT_TRUE(waitUntil([&] { return server.count(kManifestPath) == 1; }));
    EXPECT_EQ(state().phase, AppUpdatePhase::checking);
    check(AppUpdateTrigger::manual);
    EXPECT_FALSE(state().manualCheckBusy);
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(server.count(kManifestPath), 1);
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);
    EXPECT_FALSE(state().manualAlreadyLatestSignal);
}

TEST_F(AppUpdateControllerTest, TheSettingsRowLearnsWhatItsCheckCameTo) {
    const std::string store = "https://store.example/tulm";
    struct Case {
        const char* name;
        std::optional<Release> release; // none: the host answers 404
        ManualUpdateCheckOutcome outcome;
        AppUpdatePhase phase;
    } cases[] = {
        {"nothing newer", Release{"1.0.0", 10}, ManualUpdateCheckOutcome::alreadyLatest,
         AppUpdatePhase::idle},
        {"no store link and no package", Release{"2.0.0", 20, false, {}, 100, false},
         ManualUpdateCheckOutcome::metadataIncomplete, AppUpdatePhase::idle},
        {"no manifest", std::nullopt, ManualUpdateCheckOutcome::failed, AppUpdatePhase::idle},
        {"a store offer", Release{"2.0.0", 20, false, store},
         ManualUpdateCheckOutcome::updatePresented, AppUpdatePhase::storeOffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeContainer();
        if (c.release)
            publish(*c.release);
        else
            server.serve("GET", kManifestPath, 404, "{}");
        UpdateManager& manager = container->read(updateManagerProvider);
        EXPECT_EQ(runTask(manager.checkForUpdatesManually()), c.outcome);
        // The signals and the error are consumed: a later look at the state shows none.
        EXPECT_EQ(state().phase, c.phase);
        EXPECT_FALSE(state().manualAlreadyLatestSignal);
        EXPECT_FALSE(state().manualMetaInvalidSignal);
        EXPECT_FALSE(state().errorMessage);
    }
}

TEST_F(AppUpdateControllerTest, AManualCheckLeavesAFailedMandatoryDownloadToTheDialog) {
    makeContainer();
    publish(Release{"2.0.0", 20, true});
    server.serve("GET", "/pkgs/tulm-note_2.0.0_amd64.deb", 404, "gone", "text/plain");
    UpdateManager& manager = container->read(updateManagerProvider);
    EXPECT_EQ(runTask(manager.checkForUpdatesManually()), ManualUpdateCheckOutcome::failed);
    // Clearing the error would close the blocking dialog and its Retry with it.
    EXPECT_EQ(state().phase, AppUpdatePhase::error);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::downloadFailed));
    EXPECT_TRUE(state().isDialogFailure());
}

TEST_F(AppUpdateControllerTest, WithoutAnUpdateHostNoCheckRuns) {
    baseUrl.clear();
    makeContainer();
    check(AppUpdateTrigger::coldStart);
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);
    check(AppUpdateTrigger::manual);
    EXPECT_EQ(state().phase, AppUpdatePhase::error);
    EXPECT_EQ(state().errorMessage, QString::fromLatin1(AppUpdateErrors::notConfigured));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppUpdateControllerTest, TheColdStartCheckWaitsForPrivacyConsent) {
    publish(Release{});
    bool agreed = false;
    container->overrideWith(privacyConsentProvider, [&agreed](Ref&) {
        return std::make_unique<PrivacyConsentNotifier>([&agreed] { return agreed; });
    });
    UpdateManager& manager = container->read(updateManagerProvider);
    manager.scheduleColdStartCheck();
    // Nothing asked of the host while the question is open.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(state().phase, AppUpdatePhase::idle);

    agreed = true;
    container->read(privacyConsentProvider).refresh();
    manager.scheduleColdStartCheck();
    EXPECT_TRUE(
        waitUntil([&] { return state().phase == AppUpdatePhase::optionalDiscoveryBanner; }, 10000));
    EXPECT_EQ(server.count(kManifestPath), 1);
}

} // namespace
