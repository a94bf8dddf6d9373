#include "providers/fonts/remote_fonts_controller.h"

#include "platform/state_container.h"
#include "providers/font_notifier.h"
#include "providers/privacy_consent_notifier.h"
#include "services/app_documents.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_runtime_loader.h"
#include "services/fonts/font_store_config.h"
#include "services/fonts/remote_fonts_bootstrap.h"
#include "support/loopback_http_server.h"
#include "support/stored_preference.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

namespace {

using testing_support::runTask;
using testing_support::waitUntil;

void copyFont(const char* from, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + from, to));
}

InstalledFontEntry entry(FontInstallSource source, QStringList files, bool isProtected = false) {
    InstalledFontEntry e;
    e.displayName = files.value(0);
    e.source = source;
    e.isProtected = isProtected;
    e.files.regular = files.value(0);
    if (files.size() > 1)
        e.files.bold = files.value(1);
    e.installedAt = QDateTime::currentDateTimeUtc();
    return e;
}

class RemoteFontsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FontStoreConfig::setCurrent({});
        documents = getAppDocumentsDirectory();
        QDir(documents + "/user").removeRecursively();
        QDir(documents + "/cache").removeRecursively();
        QSettings().remove(FontNotifier::kPreferenceKey);
        fonts = FontPaths::userFontsDir(documents);
        container.overrideWith(privacyConsentProvider, [this](Ref&) {
            return std::make_unique<PrivacyConsentNotifier>([this] { return consent; });
        });
    }
    void TearDown() override {
        EXPECT_TRUE(waitUntil([] { return !RemoteFontsBackgroundSync::isRunning(); }, 20000));
    }
    RemoteFontsController& controller() { return container.read(remoteFontsControllerProvider); }

    QString documents;
    QString fonts;
    FontManifestService manifests;
    bool consent = true;
    ProviderContainer container;
};

TEST_F(RemoteFontsControllerTest, DeleteKeepsProtectedFontsAndSharedFiles) {
    copyFont("DejaVuSans.ttf", fonts + "/Prot-Regular.ttf");
    copyFont("DejaVuSans.ttf", fonts + "/Shared-Regular.ttf");
    FontManifest m;
    m = FontManifestService::upsertInstalled(m, "Prot", entry(FontInstallSource::remote, {"Prot-Regular.ttf"}, true));
    m = FontManifestService::upsertInstalled(m, "Shared", entry(FontInstallSource::remote, {"Shared-Regular.ttf"}));
    m = FontManifestService::upsertInstalled(m, "Alias", entry(FontInstallSource::remote, {"Shared-Regular.ttf"}));
    manifests.write(documents, m);
    runTask(controller().load());
    EXPECT_EQ(controller().state().healthyFontIds, (QSet<QString>{"Prot", "Shared", "Alias"}));

    EXPECT_FALSE(runTask(controller().deleteRemoteFont("Prot")));
    EXPECT_FALSE(runTask(controller().deleteRemoteFont("Missing")));
    EXPECT_TRUE(QFile::exists(fonts + "/Prot-Regular.ttf"));

    // Every file of Alias is recorded by Shared: only the entry goes.
    EXPECT_TRUE(runTask(controller().deleteRemoteFont("Alias")));
    EXPECT_TRUE(QFile::exists(fonts + "/Shared-Regular.ttf"));
    EXPECT_EQ(manifests.read(documents).installed.keys(), (QStringList{"Prot", "Shared"}));
    EXPECT_EQ(controller().state().manifest.installed.keys(), (QStringList{"Prot", "Shared"}));
}

// A face that cannot be deleted stays on disk and would come back at the next scan: the
// deletion reports failure and the font keeps its entry.
TEST_F(RemoteFontsControllerTest, AFaceThatCannotBeDeletedKeepsTheFont) {
    const QString stuck = fonts + "/Stuck-Regular.ttf";
    copyFont("DejaVuSans.ttf", stuck);
    manifests.write(documents, FontManifestService::upsertInstalled(
                                   {}, "Stuck", entry(FontInstallSource::remote, {"Stuck-Regular.ttf"})));
    // An immutable file resists deletion even by root; a machine without chattr skips.
    const auto chattr = [&](const char* flag) {
        return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(flag), stuck}) == 0;
    };
    if (!chattr("+i") || QFile::remove(stuck)) {
        chattr("-i");
        GTEST_SKIP() << "no file here can be made undeletable";
    }
    runTask(controller().load());
    const bool deleted = runTask(controller().deleteRemoteFont("Stuck"));
    chattr("-i");
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QFile::exists(stuck));
    EXPECT_TRUE(manifests.read(documents).installed.contains("Stuck"));
    EXPECT_TRUE(controller().state().manifest.installed.contains("Stuck"));
}

TEST_F(RemoteFontsControllerTest, DeletingTheSelectedFontFollowsTheSystem) {
    copyFont("DejaVuSans.ttf", fonts + "/Sel-Regular.ttf");
    copyFont("DejaVuSans-Bold.ttf", fonts + "/Sel-Bold.ttf");
    manifests.write(documents, FontManifestService::upsertInstalled(
                                   {}, "Sel", entry(FontInstallSource::local, {"Sel-Regular.ttf"})));
    runTask(controller().load());
    runTask(container.read(fontProvider).selectFont(QStringLiteral("Sel")));
    ASSERT_EQ(container.read(fontProvider).state(), QStringLiteral("Sel"));
    EXPECT_TRUE(FontRuntimeLoader::isLoaded("Sel"));

    EXPECT_TRUE(runTask(controller().deleteRemoteFont("Sel")));
    EXPECT_EQ(container.read(fontProvider).state(), std::nullopt);
    EXPECT_EQ(testing_support::storedPreference(FontNotifier::kPreferenceKey).toString(), "system");
    // The font's other file of the same id (filled as bold at load) goes too.
    EXPECT_FALSE(QFile::exists(fonts + "/Sel-Regular.ttf"));
    EXPECT_FALSE(QFile::exists(fonts + "/Sel-Bold.ttf"));
}

TEST_F(RemoteFontsControllerTest, SelectingAMissingFontFollowsTheSystem) {
    manifests.write(documents, FontManifestService::upsertInstalled(
                                   {}, "Gone", entry(FontInstallSource::local, {"Gone-Regular.ttf"})));
    runTask(container.read(fontProvider).selectFont(QStringLiteral("Gone")));
    EXPECT_EQ(container.read(fontProvider).state(), std::nullopt);
    EXPECT_EQ(testing_support::storedPreference(FontNotifier::kPreferenceKey).toString(), "system");
    runTask(container.read(fontProvider).selectFont(QStringLiteral("NotInManifest")));
    EXPECT_EQ(container.read(fontProvider).state(), std::nullopt);
}

TEST_F(RemoteFontsControllerTest, BootstrapRunsOnceAndPreloadGoesOnAfterAFailure) {
    copyFont("DejaVuSans.ttf", fonts + "/Good-Regular.ttf");
    QFile bad(fonts + "/Bad-Regular.ttf");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a font");
    bad.close();
    runTask(controller().load());
    EXPECT_EQ(controller().state().healthyFontIds, (QSet<QString>{"Good", "Bad"}));
    runTask(controller().preloadHealthyFonts());
    EXPECT_TRUE(FontRuntimeLoader::isLoaded("Good"));
    EXPECT_FALSE(FontRuntimeLoader::isLoaded("Bad"));

    auto first = controller().runBootstrap();
    EXPECT_TRUE(RemoteFontsBackgroundSync::isRunning());
    runTask(controller().runBootstrap()); // does nothing
    runTask(std::move(first));
    EXPECT_FALSE(RemoteFontsBackgroundSync::isRunning());
}

TEST_F(RemoteFontsControllerTest, CallsBeforeLoadingReportNotReady) {
    EXPECT_EQ(runTask(controller().refreshRemoteIndex()).message, QStringLiteral("not loaded yet"));
    EXPECT_EQ(runTask(controller().downloadAndInstall({})).message,
              QStringLiteral("not loaded yet"));
    EXPECT_FALSE(runTask(controller().deleteRemoteFont("x")));
}

TEST_F(RemoteFontsControllerTest, TheStartUpSyncFetchesNothingBeforePrivacyConsent) {
    testing_support::LoopbackHttpServer mirror;
    mirror.serve("GET", "/fonts/fonts-index.json", 200, R"({"items":[]})");
    mirror.serve("HEAD", "/fonts/fonts-index.json", 200, "");
    FontStoreConfig config;
    config.indexMirrorUrls = {mirror.baseUrl() + QStringLiteral("/fonts/fonts-index.json")};
    FontStoreConfig::setCurrent(config);
    consent = false;
    runTask(controller().load());

    bool done = false;
    auto bootstrap = [](RemoteFontsController& c, bool& finished) -> QCoro::Task<void> {
        co_await c.runBootstrap();
        finished = true;
    };
    auto running = bootstrap(controller(), done);
    QTest::qWait(300);
    EXPECT_FALSE(RemoteFontsBackgroundSync::isRunning());
    EXPECT_TRUE(mirror.requests().empty());

    consent = true;
    container.read(privacyConsentProvider).refresh();
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    EXPECT_FALSE(mirror.requests().empty());
}

TEST_F(RemoteFontsControllerTest, LoadingRemovesWhatAnInstallationCutShortLeft) {
    const QString tmp = FontPaths::installTempDir(documents);
    QDir().mkpath(tmp + "/S.0123abcd/sub");
    for (const QString& path : {tmp + "/S.0123abcd.zip", tmp + "/S.0123abcd/sub/S-Regular.ttf"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    runTask(controller().load());
    EXPECT_TRUE(
        QDir(tmp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

} // namespace
