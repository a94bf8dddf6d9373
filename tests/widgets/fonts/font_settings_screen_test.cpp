#include "widgets/fonts/font_settings_screen.h"

#include "platform/state_container.h"
#include "providers/font_notifier.h"
#include "providers/fonts/remote_fonts_controller.h"
#include "services/app_documents.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_store_config.h"
#include "services/fonts/remote_fonts_bootstrap.h"
#include "support/loopback_http_server.h"
#include "support/stored_preference.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/toast_host.h"
#include "widgets/common/turning_icon.h"
#include "widgets/fonts/font_choice_row.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QToolButton>

#include <zip.h>

#include <atomic>
#include <future>
#include <memory>
#include <utility>

namespace {

using testing_support::LoopbackHttpServer;
using testing_support::runTask;
using testing_support::waitUntil;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray zipOf(const std::string& name, const QByteArray& bytes) {
    const QString path = testing_support::makeTempDir(QStringLiteral("zip")) + "/a.zip";
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.constData(), bytes.size(), 0),
                 ZIP_FL_ENC_UTF_8);
    zip_close(archive);
    return readFile(path);
}

TEST(FontSettingsText, SizesAndProgress) {
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 B"}, {-3, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {5242880, "5.0 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(FontSettingsScreen::formatBytes(bytes), text) << bytes;
    EXPECT_EQ(FontSettingsScreen::progressText(512, 2048), "25%");
    EXPECT_EQ(FontSettingsScreen::progressText(3000, 2048), "100%");
    EXPECT_EQ(FontSettingsScreen::progressText(512, 0), "");
    EXPECT_EQ(FontSettingsScreen::progressText(0, 2048), "");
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

RemoteFontIndexItem indexItem(const QString& id) {
    RemoteFontIndexItem item;
    item.id = id;
    item.name = id;
    item.sha256 = QStringLiteral("00");
    item.size = 1536;
    return item;
}

TEST(FontSettingsRows, ShowsWhatTheStoreMakesUsable) {
    RemoteFontsState state;
    state.loaded = true;
    state.index.items = {indexItem("Remote"), indexItem("Broken"), indexItem("Kept"),
                         indexItem("Cloud")};
    auto& m = state.manifest.installed;
    m.set("Remote", entry(FontInstallSource::remote, {"Remote-Regular.ttf"}));
    m.set("Gone", entry(FontInstallSource::remote, {"Gone-Regular.ttf"}));
    m.set("Broken", entry(FontInstallSource::remote, {"Broken-Regular.ttf"}));
    m.set("Kept", entry(FontInstallSource::remote, {"Kept-Regular.ttf"}, true));
    m.set("Coll.ttc", entry(FontInstallSource::local, {"Coll.ttc"}));
    m.set("Ghost", entry(FontInstallSource::local, {"Remote-Regular.ttf"}));
    m.set("Mine", entry(FontInstallSource::local, {"Mine-Regular.ttf"}));
    m.set("Half", entry(FontInstallSource::local, {"Half-Regular.ttf"}));
    state.healthyFontIds = {"Remote", "Kept", "Mine", "Coll.ttc", "Ghost"};
    state.downloads.insert("Cloud", FontDownloadState::downloading(512, 2048));

    const QList<FontRowModel> rows = FontSettingsScreen::buildRows(state, "Sample", "en");
    QStringList ids;
    for (const FontRowModel& row : rows)
        ids << row.fontId.value_or("<system>");
    // Sorted by display name; the removed remote font, the collection leftover and the ghost
    // are hidden.
    EXPECT_EQ(ids, (QStringList{"<system>", "Broken", "Half", "Kept", "Mine", "Remote", "Cloud"}));

    const auto row = [&](const QString& id) {
        return *std::find_if(rows.begin(), rows.end(), [&](const FontRowModel& r) { return r.fontId == id; });
    };
    const FontRowModel broken = row("Broken");
    EXPECT_FALSE(broken.enabled);
    EXPECT_TRUE(broken.showRetry);
    EXPECT_EQ(broken.subtitle, "Installation incomplete. Please retry download.");
    const FontRowModel half = row("Half"); // local and incomplete: no retry
    EXPECT_FALSE(half.enabled);
    EXPECT_FALSE(half.showRetry);
    EXPECT_FALSE(row("Kept").showDelete);
    EXPECT_TRUE(row("Remote").showDelete);
    EXPECT_TRUE(row("Remote").enabled);
    EXPECT_EQ(row("Remote").subtitle, "Sample");
    const FontRowModel cloud = row("Cloud");
    EXPECT_EQ(cloud.subtitle, "Zip size: 1.5 KB");
    EXPECT_TRUE(cloud.downloading);
    EXPECT_EQ(FontSettingsScreen::progressText(cloud.received, cloud.total), "25%");
}

// Families installed on the system follow the fonts of the folder, in the order the store lists
// them, drawn in their own family; cloud fonts come last.
TEST(FontSettingsRows, SystemFamiliesFollowTheInstalledFonts) {
    RemoteFontsState state;
    state.loaded = true;
    state.index.items = {indexItem("Cloud")};
    state.manifest.installed.set("Mine", entry(FontInstallSource::local, {"Mine-Regular.ttf"}));
    state.healthyFontIds = {"Mine"};
    state.systemFontFamilies = {"DejaVu Sans", "DejaVu Serif"};
    QStringList shown;
    for (const FontRowModel& row : FontSettingsScreen::buildRows(state, "Sample", "en")) {
        shown << row.fontId.value_or("<system>") + ":" + QString::number(int(row.kind));
        if (row.kind == FontRowModel::Kind::systemFamily) {
            EXPECT_EQ(row.title, *row.fontId);
            EXPECT_EQ(row.subtitle, "Sample");
            EXPECT_TRUE(row.enabled);
            EXPECT_FALSE(row.showDelete || row.showRetry);
        }
    }
    const auto kind = [](FontRowModel::Kind k) { return QString::number(int(k)); };
    EXPECT_EQ(shown, (QStringList{"<system>:" + kind(FontRowModel::Kind::system),
                                  "Mine:" + kind(FontRowModel::Kind::installed),
                                  "DejaVu Sans:" + kind(FontRowModel::Kind::systemFamily),
                                  "DejaVu Serif:" + kind(FontRowModel::Kind::systemFamily),
                                  "Cloud:" + kind(FontRowModel::Kind::cloud)}));
}

// A build that names no index mirror offers no refresh that could only fail, and says why; with
// a mirror the refresh runs, and its failure reads in the interface's language.
TEST(FontSettingsCloud, RefreshIsOfferedOnlyWithMirrors) {
    LoopbackHttpServer mirror; // answers 404: nothing to fetch, nothing cached
    const struct {
        const char* name;
        QStringList mirrors;
        bool offered;
    } cases[] = {
        {"no mirror hosts", {}, false},
        {"a loopback mirror", {mirror.baseUrl() + "/fonts/fonts-index.json"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(getAppDocumentsDirectory() + "/cache").removeRecursively();
        FontStoreConfig config;
        config.indexMirrorUrls = c.mirrors;
        FontStoreConfig::setCurrent(config);
        QWidget window;
        ToastHost toasts(&window);
        ProviderContainer container;
        FontSettingsScreen page(container, true, &window);
        window.resize(480, 900);
        window.show();
        ASSERT_TRUE(waitUntil(
            [&] { return container.read(remoteFontsControllerProvider).state().loaded; }, 10000));
        EXPECT_EQ(page.refreshButton()->isEnabled(), c.offered);
        EXPECT_EQ(page.cloudUnavailableNote()->isVisible(), !c.offered);
        EXPECT_TRUE(page.findChild<QLabel*>("noCloudFonts")->isVisible());
        if (c.offered) {
            page.refreshButton()->click();
            ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }, 10000));
            EXPECT_EQ(toasts.visibleToasts().first().message,
                      FontSettingsScreen::refreshFailedText());
            EXPECT_TRUE(waitUntil([&] { return page.refreshButton()->isEnabled(); }));
            EXPECT_TRUE(waitUntil([] { return !RemoteFontsBackgroundSync::isRunning(); }, 20000));
        }
    }
    FontStoreConfig::setCurrent({});
}

// The page against a loopback mirror: refresh, download with progress, select, delete.
class FontSettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        documents = getAppDocumentsDirectory();
        QDir(documents + "/user").removeRecursively();
        QDir(documents + "/cache").removeRecursively();
        QSettings().remove(FontNotifier::kPreferenceKey);
        zip = zipOf("Dv-Regular.ttf", readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex());
        index = QStringLiteral(R"({"items":[{"name":"DejaVu Test","id":"Dv",)"
                                                 R"("sha256":"%1","size":%2,"download_urls":["%3/dv.zip"]}]})")
                                      .arg(digest)
                                      .arg(zip.size())
                                      .arg(server.baseUrl())
                                      .toStdString();
        server.serve("GET", "/fonts/fonts-index.json", 200, index);
        FontStoreConfig config;
        config.indexMirrorUrls = {server.baseUrl() + "/fonts/fonts-index.json"};
        FontStoreConfig::setCurrent(config);
        container = std::make_unique<ProviderContainer>();
        page = std::make_unique<FontSettingsScreen>(*container, true);
        page->resize(480, 900);
        page->show();
        ASSERT_TRUE(waitUntil([&] { return store().loaded; }, 10000));
    }
    void TearDown() override {
        // The sync a refresh starts must not outlive the test that started it.
        EXPECT_TRUE(waitUntil([] { return !RemoteFontsBackgroundSync::isRunning(); }, 20000));
        page.reset();
        container.reset();
        FontStoreConfig::setCurrent({});
    }
    const RemoteFontsState& store() { return container->read(remoteFontsControllerProvider).state(); }

    QString documents;
    QByteArray zip;
    std::string index;
    LoopbackHttpServer server;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<FontSettingsScreen> page;
};

TEST_F(FontSettingsPage, DownloadsSelectsAndDeletesAFont) {
    EXPECT_TRUE(page->findChild<QLabel*>("noCloudFonts")->isVisible());
    page->refreshButton()->click();
    page->refreshButton()->click(); // a second press while refreshing does nothing
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return page->rowFor(QStringLiteral("Dv")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return page->refreshButton()->isEnabled(); }));
    // One refresh (GET without HEAD) before the sync it starts (HEAD first).
    int refreshGets = 0;
    for (const auto& request : server.requests()) {
        if (request.method == "HEAD")
            break;
        refreshGets += request.method == "GET" ? 1 : 0;
    }
    EXPECT_EQ(refreshGets, 1);
    FontChoiceRow* cloud = page->rowFor(QStringLiteral("Dv"));
    EXPECT_EQ(cloud->model().kind, FontRowModel::Kind::cloud);
    EXPECT_FALSE(page->findChild<QLabel*>("noCloudFonts")->isVisible());

    bool sawDownloading = false;
    container->listen(remoteFontsControllerProvider, page.get(),
                      [&](const RemoteFontsState&, const RemoteFontsState& next) {
                          sawDownloading = sawDownloading || next.downloads.contains("Dv");
                      });
    server.serve("GET", "/dv.zip", 200, zip.toStdString(), "application/zip");
    cloud->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        FontChoiceRow* row = page->rowFor(QStringLiteral("Dv"));
        return row && row->model().kind == FontRowModel::Kind::installed && row->model().enabled;
    }, 15000));
    EXPECT_TRUE(sawDownloading);
    EXPECT_TRUE(store().downloads.isEmpty());
    EXPECT_TRUE(QFile::exists(FontPaths::userFontsDir(documents) + "/Dv-Regular.ttf"));

    // Choosing the row registers the font and makes it the interface font.
    page->rowFor(QStringLiteral("Dv"))->radio()->click();
    ASSERT_TRUE(waitUntil([&] { return container->read(fontProvider).state() == QStringLiteral("Dv"); }));
    EXPECT_EQ(testing_support::storedPreference(FontNotifier::kPreferenceKey).toString(), "Dv");
    EXPECT_FALSE(QFontInfo(QFont(QStringLiteral("Dv"))).family().isEmpty());

    // Deleting the selected font follows the system first. The question is a card inside the
    // page's window.
    page->rowFor(QStringLiteral("Dv"))->deleteButton()->click();
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = page->window()->findChild<QWidget*>(QStringLiteral("fontDeleteDialog"));
        return card && card->isVisible();
    }));
    EXPECT_EQ(card->window(), page->window());
    EXPECT_TRUE(card->findChild<QLabel*>(QStringLiteral("modalConfirmText"))
                    ->text()
                    .contains("DejaVu Test (Dv)"));
    card->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !store().manifest.installed.contains("Dv"); }));
    EXPECT_EQ(container->read(fontProvider).state(), std::nullopt);
    EXPECT_EQ(testing_support::storedPreference(FontNotifier::kPreferenceKey).toString(), "system");
    EXPECT_FALSE(QFile::exists(FontPaths::userFontsDir(documents) + "/Dv-Regular.ttf"));
    ASSERT_TRUE(waitUntil([&] {
        FontChoiceRow* row = page->rowFor(QStringLiteral("Dv"));
        return row && row->model().kind == FontRowModel::Kind::cloud;
    }));
}

TEST_F(FontSettingsPage, TheRefreshIconTurnsWhileTheIndexLoads) {
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    // The background sync a refresh starts may ask again after this test's body has ended.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    server.on("GET", "/fonts/fonts-index.json",
              [this, answered, asked](const httplib::Request&, httplib::Response& response) {
                  *asked = true;
                  answered.wait_for(std::chrono::seconds(20));
                  response.status = 200;
                  response.set_content(index, "application/json");
              });
    struct Answer {
        std::promise<void>& answer;
        bool given = false;
        void give() {
            if (!std::exchange(given, true))
                answer.set_value();
        }
        ~Answer() { give(); }
    } release{answer};

    const qint64 upright = page->refreshButton()->icon().cacheKey();
    EXPECT_FALSE(page->refreshIcon()->isTurning());
    page->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return asked->load(); }));
    EXPECT_TRUE(page->refreshIcon()->isTurning());
    ASSERT_TRUE(waitUntil([&] { return page->refreshIcon()->angle() != 0; }));
    EXPECT_NE(page->refreshButton()->icon().cacheKey(), upright);
    EXPECT_FALSE(page->refreshButton()->isEnabled());

    release.give();
    ASSERT_TRUE(waitUntil([&] { return page->refreshButton()->isEnabled(); }));
    EXPECT_FALSE(page->refreshIcon()->isTurning());
    EXPECT_EQ(page->refreshIcon()->angle(), 0);
    EXPECT_EQ(page->refreshButton()->icon().cacheKey(), upright);
}

TEST_F(FontSettingsPage, ASpinnerShowsUntilTheFontStoreIsRead) {
    // Every worker of the pool is held, so the store's read cannot end before the page is looked
    // at (a read that ends at once is taken up without a spinner).
    QThreadPool* pool = QThreadPool::globalInstance();
    const int workers = pool->maxThreadCount();
    QSemaphore hold;
    std::atomic<int> held{0};
    for (int i = 0; i < workers; ++i)
        pool->start([&] {
            ++held;
            hold.acquire();
        });
    ASSERT_TRUE(waitUntil([&] { return held.load() == workers; }));
    ProviderContainer fresh;
    FontSettingsScreen loading(fresh, true);
    auto* ring = loading.findChild<QWidget*>("fontStoreLoading");
    const bool loadedAtOnce = fresh.read(remoteFontsControllerProvider).state().loaded;
    hold.release(workers);
    ASSERT_NE(ring, nullptr);
    ASSERT_FALSE(loadedAtOnce);
    EXPECT_TRUE(ring->isVisibleTo(&loading));
    EXPECT_FALSE(loading.findChild<QLabel*>("fontStoreStatus")->text().isEmpty());
    loading.show();
    ASSERT_TRUE(
        waitUntil([&] { return fresh.read(remoteFontsControllerProvider).state().loaded; }));
    EXPECT_FALSE(ring->isVisible());
    EXPECT_FALSE(loading.findChild<QLabel*>("fontStoreStatus")->isVisible());
}

TEST_F(FontSettingsPage, FontsCopiedIntoTheFolderShowWhenThePageOpensAgain) {
    EXPECT_EQ(page->rowFor(QStringLiteral("Copied")), nullptr);
    QDir().mkpath(FontPaths::userFontsDir(documents));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            FontPaths::userFontsDir(documents) + "/Copied-Italic.ttf"));
    page = std::make_unique<FontSettingsScreen>(*container, true);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->rowFor(QStringLiteral("Copied")) != nullptr; }));
    EXPECT_TRUE(page->rowFor(QStringLiteral("Copied"))->model().enabled);
}

// A family installed on the system is offered, drawn in itself, chosen like a font of the
// folder, and still the choice after a restart; a font of the folder is not offered twice.
TEST_F(FontSettingsPage, AnInstalledSystemFamilyIsOfferedAndKeptAcrossARestart) {
    const QString family = QStringLiteral("DejaVu Serif");
    ASSERT_TRUE(waitUntil([&] { return page->rowFor(family) != nullptr; }));
    FontChoiceRow* row = page->rowFor(family);
    EXPECT_EQ(row->model().kind, FontRowModel::Kind::systemFamily);
    EXPECT_EQ(QFontInfo(row->subtitle()->font()).family(), family);
    EXPECT_TRUE(page->findChild<QLabel*>("systemFontsTitle")->isVisible());
    row->radio()->click();
    ASSERT_TRUE(waitUntil([&] { return container->read(fontProvider).state() == family; }));
    EXPECT_TRUE(page->rowFor(family)->radio()->isChecked());
    EXPECT_EQ(testing_support::storedPreference(FontNotifier::kPreferenceKey).toString(), family);

    // The page's rescan keeps a system family chosen.
    page = std::make_unique<FontSettingsScreen>(*container, true);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->rowFor(family) != nullptr; }));
    EXPECT_EQ(container->read(fontProvider).state(), family);

    // A restart restores it.
    page.reset();
    container = std::make_unique<ProviderContainer>();
    container->read(fontProvider);
    EXPECT_TRUE(waitUntil([&] { return container->read(fontProvider).state() == family; }));
    EXPECT_EQ(testing_support::storedPreference(FontNotifier::kPreferenceKey).toString(), family);
    page = std::make_unique<FontSettingsScreen>(*container, true);
    ASSERT_TRUE(waitUntil([&] { return store().loaded; }, 10000));

    // A font of the folder shows once, under its id, not again under the family it declares.
    QDir().mkpath(FontPaths::userFontsDir(documents));
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                            FontPaths::userFontsDir(documents) + "/Mono-Regular.ttf"));
    runTask(container->read(remoteFontsControllerProvider).reloadFromDisk());
    ASSERT_TRUE(store().healthyFontIds.contains("Mono"));
    runTask(container->read(remoteFontsControllerProvider).preloadHealthyFonts());
    runTask(container->read(remoteFontsControllerProvider).reloadFromDisk());
    EXPECT_FALSE(store().systemFontFamilies.contains("DejaVu Sans Mono"));
    EXPECT_TRUE(store().systemFontFamilies.contains(family));
}

TEST_F(FontSettingsPage, AFailedDownloadOffersARetry) {
    page->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->rowFor(QStringLiteral("Dv")) != nullptr; }));
    server.serve("GET", "/dv.zip", 503, "");
    page->rowFor(QStringLiteral("Dv"))->downloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return store().downloads.value("Dv").kind == FontDownloadState::Kind::failed &&
                                       store().downloads.contains("Dv"); }));
    FontChoiceRow* row = page->rowFor(QStringLiteral("Dv"));
    EXPECT_TRUE(row->model().failed);
    EXPECT_TRUE(row->downloadButton()->isVisible());

    server.serve("GET", "/dv.zip", 200, zip.toStdString(), "application/zip");
    row->downloadButton()->click();
    // A background sync may read the new manifest before the download's own step ends, so
    // wait for both: the font healthy and its download row gone.
    EXPECT_TRUE(waitUntil([&] { return store().healthyFontIds.contains("Dv") &&
                                       !store().downloads.contains("Dv"); }, 15000));
    FontChoiceRow* done = page->rowFor(QStringLiteral("Dv"));
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->model().failed);
}

// A refresh that fails without a cached list says what to do, not the index service's words;
// a build without mirrors offers no refresh at all.
TEST_F(FontSettingsPage, ARefreshFailureReadsAsASentence) {
    {
        ToastHost toasts(page.get());
        server.serve("GET", "/fonts/fonts-index.json", 500, "");
        page->refreshButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }));
        EXPECT_EQ(toasts.visibleToasts().last().message, FontSettingsScreen::refreshFailedText());
        EXPECT_TRUE(FontSettingsScreen::refreshFailedText().startsWith(
            QStringLiteral("The cloud font list could not be refreshed.")));
        ASSERT_TRUE(waitUntil([&] { return page->refreshButton()->isEnabled(); }));
    }

    // A build without mirrors: FontSettingsCloud.RefreshIsOfferedOnlyWithMirrors.
    ASSERT_TRUE(waitUntil([] { return !RemoteFontsBackgroundSync::isRunning(); }, 20000));
}

} // namespace

// The note under the interface size is smaller than the text around it, whether the
// application's font is sized in points or, as the app sets it, in pixels.
TEST_F(FontSettingsPage, TheInterfaceSizeNoteIsSmallerInEitherUnit) {
    struct RestoreFont {
        QFont font = QApplication::font();
        ~RestoreFont() { QApplication::setFont(font); }
    } restore;
    const QFont original = restore.font;
    for (const bool pixels : {false, true}) {
        SCOPED_TRACE(pixels ? "pixels" : "points");
        QFont font = original;
        if (pixels)
            font.setPixelSize(20);
        else
            font.setPointSizeF(15);
        QApplication::setFont(font);
        FontSettingsScreen screen(*container, true);
        QLabel* note = nullptr;
        for (QLabel* label : screen.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Does not affect note editor body text."))
                note = label;
        ASSERT_NE(note, nullptr);
        EXPECT_LT(QFontInfo(note->font()).pixelSize(), QFontInfo(font).pixelSize());
    }
}
