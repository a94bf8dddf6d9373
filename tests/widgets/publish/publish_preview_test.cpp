// The site preview surface and its web chrome.
#include "providers/desktop_layout_notifier.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "services/app_documents.h"
#include "services/publish/theme_expression.h"
#include "services/quodo_scheme_handler.h"
#include "services/quodo_web_view_environment.h"
#include "support/web_engine_scheme.h"
#include "widgets/common/web_view/web_view_chrome_title_area.h"
#include "widgets/publish/publish_preview_experience.h"
#include "widgets/publish/publish_preview_web_chrome.h"
#include "widgets/publish/publish_window.h"
#include "widgets/ui_events.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineView>

#include <zip.h>

using namespace testing_support;

namespace {

const bool webEngineReady = testing_support::registerQuodoSchemeForWebViews();

using Phase = PublishPreviewExperience::Phase;

TEST(PublishPreviewPhase, FollowsTheStateAlone) {
    PublishSiteListState idle;
    PublishSiteListState loading = idle.copyWith({.isPreviewLoading = true});
    PublishSiteListState loadingOverOld =
        idle.copyWith({.previewUrl = QStringLiteral("http://x/"), .isPreviewLoading = true,
                       .previewError = QStringLiteral("old")});
    PublishSiteListState failed =
        idle.copyWith({.selectedSiteId = 1, .activeSiteId = 1, .previewError = QStringLiteral("e")});
    PublishSiteListState ready =
        idle.copyWith({.activeSiteId = 1, .previewUrl = QStringLiteral("http://x/")});
    const struct {
        const char* name;
        PublishSiteListState state;
        Phase desktop;
        Phase narrow;
    } cases[] = {
        {"idle", idle, Phase::empty, Phase::loading},
        {"loading", loading, Phase::loading, Phase::loading},
        {"loading over an old address and error", loadingOverOld, Phase::loading, Phase::loading},
        {"failed", failed, Phase::error, Phase::error},
        {"ready", ready, Phase::ready, Phase::ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PublishPreviewExperience::resolvePhase(c.state, true), c.desktop);
        EXPECT_EQ(PublishPreviewExperience::resolvePhase(c.state, false), c.narrow);
    }
}

class PreviewSurfaceTest : public PublishWindowTest {
protected:
    PublishSiteListNotifier& sites() { return container.read(publishSiteListProvider); }
};

TEST_F(PreviewSurfaceTest, ThePanelShowsEachPhaseAndANewGenerationGivesAFreshChrome) {
    auto* panel = new PublishPreviewPanel(container);
    homeLayout->addWidget(panel);
    PublishPreviewExperience* surface = panel->experience();
    EXPECT_EQ(surface->phase(), Phase::empty);
    EXPECT_EQ(surface->emptyLabel()->text(), "Select a site to preview.");

    const PublishSiteListItem one = site(QStringLiteral("One"));
    site(QStringLiteral("Broken"), QString(), std::nullopt, QStringLiteral("someone/else"));
    runTask(sites().refresh());
    runTask(sites().startPreview(one.id));
    ASSERT_EQ(surface->phase(), Phase::ready) << sites().state().previewError.value_or("").toStdString();
    const QString firstKey = surface->chromeKey();
    EXPECT_EQ(firstKey, QStringLiteral("publish-preview-%1-1").arg(one.id));
    // Made by the web-engine module, reached through its entry point.
    ASSERT_NE(qobject_cast<PublishPreviewWebChrome*>(surface->chrome()), nullptr);
    QPointer<PublishPreviewChrome> firstChrome = surface->chrome();

    sites().notifyPublishTabVisible();
    EXPECT_EQ(surface->chromeKey(), firstKey) << "a reload keeps the web view";
    EXPECT_EQ(surface->chrome(), firstChrome);

    runTask(sites().warmRestartPreview());
    EXPECT_EQ(surface->chromeKey(), QStringLiteral("publish-preview-%1-2").arg(one.id));
    EXPECT_TRUE(waitUntil([&] { return firstChrome.isNull(); }));

    // A start that fails shows the error with its text; reset & restart is a cold restart.
    runTask(sites().startPreview(one.id + 1));
    ASSERT_EQ(surface->phase(), Phase::error);
    EXPECT_EQ(surface->errorTitle()->text(), "Preview failed");
    EXPECT_TRUE(surface->errorText()->text().contains("someone/else"));
    QList<QString> loadingTexts;
    container.listen(publishSiteListProvider, nullptr, [&](const auto&, const auto&) {
        if (surface->phase() == Phase::loading)
            loadingTexts << surface->loadingLabel()->text();
    });
    surface->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sites().state().isPreviewLoading; }, 20000));
    EXPECT_EQ(loadingTexts.value(0), "Resetting site cache and restarting…");

    runTask(sites().stopPreviewSession());
    EXPECT_EQ(surface->phase(), Phase::empty);
}

TEST_F(PreviewSurfaceTest, AThemeWhoseTemplatesTheCoreRefusesShowsWhyInTheUsersLanguage) {
    // A theme the user uploaded, whose index nests sections nine deep.
    const QString folder = ThemePaths::uploadThemesDir(getAppDocumentsDirectory());
    ASSERT_TRUE(QDir().mkpath(folder));
    std::string nineDeep;
    for (int i = 0; i < 9; ++i)
        nineDeep = "{{#notes}}" + nineDeep + "{{/notes}}";
    int error = 0;
    zip_t* za =
        zip_open((folder + "/deep.zip").toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    const std::pair<const char*, std::string> files[] = {
        {"theme.json", "{}"},
        {"layout.mustache", "{{{content}}}"},
        {"index.mustache", nineDeep},
        {"note.mustache", "{{#note}}{{{body}}}{{/note}}"},
        {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"}};
    for (const auto& [name, data] : files)
        zip_file_add(za, name, zip_source_buffer(za, data.data(), data.size(), 0), 0);
    ASSERT_EQ(zip_close(za), 0);

    auto* panel = new PublishPreviewPanel(container);
    homeLayout->addWidget(panel);
    PublishPreviewExperience* surface = panel->experience();
    const PublishSiteListItem deep =
        site(QStringLiteral("Deep"), QString(), std::nullopt, QStringLiteral("deep.zip"));
    runTask(sites().refresh());
    runTask(sites().startPreview(deep.id));
    ASSERT_EQ(surface->phase(), Phase::error);
    EXPECT_EQ(surface->errorText()->text(),
              "The theme cannot be used: its template \"index.mustache\" nests sections more than "
              "8 levels deep.");

    ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    runTask(sites().coldRestartPreview());
    ASSERT_EQ(surface->phase(), Phase::error);
    EXPECT_EQ(surface->errorText()->text(),
              QStringLiteral("无法使用该主题：模板“index.mustache”的区块嵌套超过 8 层。"));
}

// A folder name no file system takes once ended the preview in an untranslated panic.
TEST_F(PreviewSurfaceTest, AThemeWithANameTooLongForTheFileSystemShowsWhyInTheUsersLanguage) {
    const QString folder = ThemePaths::uploadThemesDir(getAppDocumentsDirectory());
    ASSERT_TRUE(QDir().mkpath(folder));
    int error = 0;
    zip_t* za =
        zip_open((folder + "/long.zip").toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    const std::string longFolder(300, 'd');
    const std::pair<std::string, std::string> files[] = {
        {"theme.json", "{}"},
        {"layout.mustache", "{{{content}}}"},
        {"index.mustache", "{{#notes}}{{title}}{{/notes}}"},
        {"note.mustache", "{{#note}}{{{body}}}{{/note}}"},
        {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"},
        {"assets/" + longFolder + "/site.css", "body{}"}};
    for (const auto& [name, data] : files)
        zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), 0);
    ASSERT_EQ(zip_close(za), 0);

    auto* panel = new PublishPreviewPanel(container);
    homeLayout->addWidget(panel);
    PublishPreviewExperience* surface = panel->experience();
    const PublishSiteListItem longNames =
        site(QStringLiteral("Long"), QString(), std::nullopt, QStringLiteral("long.zip"));
    runTask(sites().refresh());
    runTask(sites().startPreview(longNames.id));
    ASSERT_EQ(surface->phase(), Phase::error);
    // The name's ends, around an ellipsis.
    const QString shown = QStringLiteral("assets/") + QString(41, QLatin1Char('d')) +
                          QChar(0x2026) + QString(39, QLatin1Char('d')) +
                          QStringLiteral("/site.css");
    EXPECT_EQ(surface->errorText()->text(),
              QStringLiteral("The theme cannot be used: the name of its file \"%1\" is longer "
                             "than the file system allows.")
                  .arg(shown));

    ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    runTask(sites().coldRestartPreview());
    ASSERT_EQ(surface->phase(), Phase::error);
    EXPECT_EQ(surface->errorText()->text(),
              QStringLiteral("无法使用该主题：其中文件“%1”的名称超过了文件系统允许的长度。").arg(shown));
}

TEST_F(PreviewSurfaceTest, TheRouteStartsItsSiteUnlessItRunsAndCloseStopsIt) {
    const PublishSiteListItem one = site(QStringLiteral("One"));
    runTask(sites().refresh());
    auto* route = new PublishPreviewRouteScreen(container, one.id);
    EXPECT_EQ(route->experience()->phase(), Phase::loading);
    homeLayout->addWidget(route);
    ASSERT_TRUE(waitUntil([&] { return sites().state().hasActiveSession(); }, 20000));
    EXPECT_EQ(container.read(desktopLayoutProvider).state().listTab, DesktopListTab::publish);
    const int generation = sites().state().webViewGeneration;

    auto* again = new PublishPreviewRouteScreen(container, one.id);
    homeLayout->addWidget(again);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(sites().state().webViewGeneration, generation) << "the running session is kept";

    route->experience()->close();
    ASSERT_TRUE(waitUntil([&] { return !sites().state().activeSiteId; }));
    EXPECT_FALSE(sites().state().selectedSiteId);
}

// A theme whose layout asks for a note asset through the application's private scheme.
QString writeAssetProbeTheme(const QString& folder) {
    const QString path = folder + "/probe.zip";
    int error = 0;
    zip_t* za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::pair<const char*, const char*> files[] = {
        {"theme.json", "{}"},
        {"layout.mustache",
         "<html><head><title>Probe</title></head><body>{{{content}}}"
         "<img id=\"asset\" src=\"quodo://assets/0123456789ab.png\"></body></html>"},
        {"index.mustache", "<p id=\"index\">index</p>"},
        {"note.mustache", "{{#note}}{{{body}}}{{/note}}"},
        {"tag.mustache", "{{#tag}}{{name}}{{/tag}}"}};
    for (const auto& [name, data] : files)
        zip_file_add(za, name, zip_source_buffer(za, data, strlen(data), 0), 0);
    zip_close(za);
    return path;
}

QString evaluate(QWebEngineView* view, const QString& script) {
    QString result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value.toString();
        done = true;
    });
    waitUntil([&] { return done; }, 20000);
    return result;
}

TEST_F(PreviewSurfaceTest, ThePreviewLoadsTheServedPageButNotTheApplicationsAssets) {
    ASSERT_TRUE(webEngineReady);
    int assetRequests = 0;
    QuodoWebViewEnvironment::schemeHandler()->registerHost(
        QStringLiteral("assets"), [&](QWebEngineUrlRequestJob* job) {
            ++assetRequests;
            auto* body = new QBuffer(job);
            body->setData(QByteArray::fromBase64(
                "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
            job->reply("image/png", body);
        });
    const QString zip = writeAssetProbeTheme(makeTempDir());
    const PublishSiteListItem probe = site(QStringLiteral("Probe"));
    runTask(sites().refresh());
    const QString url = runTask(realCore().publishPreviewUrl(quint32(probe.id), zip));

    PublishPreviewChromeActions actions;
    auto* chrome = new PublishPreviewWebChrome(url, actions, nullptr, 0, 0);
    homeLayout->addWidget(chrome);
    ASSERT_TRUE(waitUntil([&] { return chrome->pageTitle() == QStringLiteral("Probe"); }, 30000))
        << chrome->currentUrl().toStdString();
    EXPECT_TRUE(chrome->view()->page()->profile()->isOffTheRecord());
    EXPECT_NE(chrome->view()->page()->profile(), QuodoWebViewEnvironment::sharedEnvironment());
    EXPECT_EQ(evaluate(chrome->view(), QStringLiteral("document.getElementById('index').textContent")),
              "index");
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(chrome->view(), QStringLiteral("document.getElementById('asset').complete")) == "true";
    }));
    EXPECT_EQ(evaluate(chrome->view(), QStringLiteral("String(document.getElementById('asset').naturalWidth)")),
              "0");
    EXPECT_EQ(assetRequests, 0);

    // The reload counters: the tab's at once; the save's after a moment, and only one of both.
    int reloads = 0;
    QObject::connect(chrome, &PublishPreviewWebChrome::reloadRequested, [&] { ++reloads; });
    chrome->setReloadNonces(1, 0);
    EXPECT_EQ(reloads, 1);
    chrome->setReloadNonces(2, 1);
    EXPECT_EQ(reloads, 2);
    chrome->setReloadNonces(2, 2);
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(waitUntil([&] { return reloads == 3; }));
    runTask(realCore().publishPreviewStop());
}

TEST(PublishPreviewChrome, OnlyWebAddressesGoToTheSystemBrowserAndTheMenuFitsTheForm) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:5/t/", true}, {"https://example.com/", true},
        {"file:///etc/passwd", false},   {"javascript:alert(1)", false},
    };
    for (const auto& [address, opens] : cases) {
        SCOPED_TRACE(address);
        PublishPreviewWebChrome chrome(QString::fromLatin1(address), {}, nullptr, 0, 0);
        QList<QUrl> opened;
        chrome.setUrlOpenerForTesting([&](const QUrl& url) {
            opened << url;
            return true;
        });
        chrome.openCurrentUrlInSystemBrowser();
        EXPECT_EQ(opened.size(), opens ? 1 : 0);
    }
    QWidget wide;
    auto* layout = new QVBoxLayout(&wide);
    wide.resize(900, 600);
    auto* chrome = new PublishPreviewWebChrome(QStringLiteral("http://127.0.0.1:5/t/"), {}, nullptr, 0, 0);
    layout->addWidget(chrome);
    wide.show();
    QApplication::processEvents();
    EXPECT_TRUE(chrome->isWideForm());
    // The strip has room for the whole address, so none of it is cut.
    EXPECT_EQ(chrome->addressLink()->text(), QStringLiteral("http://127.0.0.1:5/t/"));
    EXPECT_TRUE(chrome->addressLink()->isVisible());
    std::unique_ptr<QMenu> menu(chrome->buildMoreMenu());
    QStringList labels;
    for (QAction* action : menu->actions())
        if (action->data().isValid())
            labels << QString::number(action->data().toInt());
    EXPECT_EQ(labels.size(), 6) << "restart, reset, edit, export, deploy, logs";
    auto* row = menu->findChild<QWidget*>(QStringLiteral("publishPreviewMenuIcons"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChildren<QToolButton*>().size(), 2);
    wide.resize(400, 600);
    QApplication::processEvents();
    EXPECT_FALSE(chrome->isWideForm());
    std::unique_ptr<QMenu> narrow(chrome->buildMoreMenu());
    auto* narrowRow = narrow->findChild<QWidget*>(QStringLiteral("publishPreviewMenuIcons"));
    const auto buttons = narrowRow->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_FALSE(buttons[2]->isEnabled()) << "nowhere to go forward yet";
}

} // namespace
