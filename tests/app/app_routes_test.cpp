#include "app/app_routes.h"
#include "app/feature_links.h"

#include "platform/app_error.h"
#include "platform/navigator.h"
#include "platform/portal_host.h"
#include "platform/router_view.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "support/test_support.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/route_placeholder_page.h"
#include "widgets/common/screen_placeholder.h"
#include "widgets/common/unknown_location_page.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/home/home_screen.h"
#include "widgets/editor/note_detail_screen.h"
#include "widgets/preview/note_preview_screen.h"
#include "widgets/preview/pdf/pdf_export_route_screen.h"
#include "widgets/preview/web_browser_screen.h"
#include "widgets/common/settings/settings_external_pages.h"
#include "widgets/publish/deploy_settings_screen.h"
#include "widgets/publish/publish_preview_experience.h"
#include "support/memory_credential_store.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <limits>
#include <memory>

namespace {

NotePreviewArgs previewArgs(const QString& title, const QString& content) {
    NotePreviewArgs args;
    args.title = title;
    args.content = content;
    return args;
}

class AppRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<ProviderContainer>();
        // The deploy page reads tokens; keep them off the system's keyring.
        container->overrideWith(deploySettingsRepositoryProvider, [](Ref&) {
            return std::make_shared<DeploySettingsRepository>(
                std::make_shared<testing_support::MemoryCredentialStore>(),
                std::make_shared<testing_support::MemoryPreferences>());
        });
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
        router = std::make_unique<Router>(buildAppRouterConfig(*container));
        view = std::make_unique<RouterView>(*router);
        view->resize(800, 600);
        view->show();
    }
    void TearDown() override {
        view.reset();
        router.reset();
        container.reset();
        testing_support::switchAppLanguage(QStringLiteral("en_US"));
    }

    // The page on top, without the portal host some pages sit in.
    QWidget* shownPage(bool* inPortal = nullptr) const {
        Navigator* root = view->rootNavigator();
        auto* shell = qobject_cast<Navigator*>(root->topWidget());
        QWidget* top = (shell ? shell : root)->topWidget();
        auto* portal = dynamic_cast<PortalHost*>(top);
        if (inPortal)
            *inPortal = portal != nullptr;
        return portal ? portal->child() : top;
    }

    QString shownText() const {
        QWidget* page = shownPage();
        if (auto* placeholder = dynamic_cast<RoutePlaceholderPage*>(page))
            return placeholder->text();
        if (auto* screen = dynamic_cast<ScreenPlaceholder*>(page))
            return screen->screenName();
        if (auto* home = dynamic_cast<HomeScreen*>(page))
            return home->objectName();
        if (auto* note = dynamic_cast<NoteDetailScreen*>(page))
            return note->objectName();
        if (auto* preview = dynamic_cast<NotePreviewScreen*>(page))
            return preview->objectName();
        if (auto* browser = dynamic_cast<WebBrowserScreen*>(page))
            return browser->objectName();
        if (auto* pdf = dynamic_cast<PdfExportRouteScreen*>(page))
            return pdf->objectName();
        if (dynamic_cast<PublishPreviewRouteScreen*>(page))
            return QStringLiteral("PublishPreviewRouteScreen");
        // Built screens name themselves.
        return page ? page->objectName() : QString();
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<Router> router;
    std::unique_ptr<RouterView> view;
};

TEST_F(AppRoutesTest, EveryLocationShowsItsPageOrItsPlaceholder) {
    struct Case {
        const char* location;
        QVariant extra;
        const char* shown;
        bool portal;
    };
    const QVariant preview = QVariant::fromValue(previewArgs("t", "# t"));
    const QVariant pdfArgs = QVariant::fromValue(PdfExportArgs{"# t", "t.pdf"});
    const Case cases[] = {
        {"/", {}, "HomeScreen", false},
        {"/note/new", {}, "NoteDetailScreen", true},
        {"/note/n1", QStringLiteral("share_intent"), "NoteDetailScreen", true},
        {"/preview", preview, "NotePreviewScreen", true},
        {"/preview", QStringLiteral("not args"), "No preview data", true},
        {"/preview", {}, "No preview data", true},
        {"/pdf-export", pdfArgs, "PdfExportRouteScreen", true},
        {"/pdf-export", preview, "No preview data", true},
        {"/webBrowser?url=https%3A%2F%2Fexample.com", {}, "WebBrowserScreen", true},
        {"/webBrowser?url=", {}, "No URL provided", true},
        {"/webBrowser", {}, "No URL provided", true},
        {"/publish-preview/12", {}, "PublishPreviewRouteScreen", true},
        {"/publish-preview/-3", {}, "PublishPreviewRouteScreen", true},
        {"/publish-preview/12abc", {}, "Preview failed", true},
        {"/publish-preview/0x1F", {}, "Preview failed", true},
        {"/publish-preview/99999999999999999999", {}, "Preview failed", true},
        {"/publish-preview/4294967297", {}, "Preview failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        router->go(QString::fromUtf8(c.location), c.extra);
        bool portal = false;
        shownPage(&portal);
        EXPECT_EQ(shownText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(portal, c.portal);
    }
}

TEST_F(AppRoutesTest, SettingsRoutesShowTheirPages) {
    // The font and deploy pages come from their features.
    const struct {
        const char* location;
        const char* page;
    } cases[] = {
        {"/settings", "settingsScreen"},
        {"/settings/language", "languageSettingsScreen"},
        {"/settings/theme", "themeSettingsScreen"},
        {"/settings/font", "fontSettingsScreen"},
        {"/settings/export", "exportNotesSettingsScreen"},
        {"/settings/import", "importNotesSettingsScreen"},
        {"/settings/deploy", "DeploySettingsScreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        router->go(QString::fromUtf8(c.location));
        QWidget* page = shownPage();
        ASSERT_NE(page, nullptr);
        const QString name = QString::fromUtf8(c.page);
        EXPECT_TRUE(page->objectName() == name || page->findChild<QWidget*>(name));
    }
    QWidget* shown = shownPage();
    auto* routePage = dynamic_cast<DeploySettingsScreen*>(
        shown->objectName() == QLatin1String("DeploySettingsScreen")
            ? shown
            : shown->findChild<QWidget*>(QStringLiteral("DeploySettingsScreen")));
    ASSERT_NE(routePage, nullptr);
    EXPECT_FALSE(routePage->embedded());

    // The settings dialog's "/deploy" page is the same screen, embedded, and guards leaving.
    const auto& builder = container->read(settingsExternalPagesProvider).deploy;
    ASSERT_TRUE(builder);
    std::unique_ptr<QWidget> embedded(builder(true));
    auto* screen = dynamic_cast<DeploySettingsScreen*>(embedded.get());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->embedded());
    EXPECT_NE(dynamic_cast<SettingsLeaveGuard*>(embedded.get()), nullptr);
}

TEST_F(AppRoutesTest, NoteRoutePassesItsIdAndOpenReason) {
    struct Case {
        const char* location;
        QVariant extra;
        std::optional<QString> noteId;
        const char* openReason;
    };
    const Case cases[] = {
        {"/note/new", QStringLiteral("share_intent"), std::nullopt, "new_note"},
        {"/note/n1", QStringLiteral("share_intent"), QStringLiteral("n1"), "share_intent"},
        {"/note/n1", 42, QStringLiteral("n1"), "open_note"},
        {"/note/n1", {}, QStringLiteral("n1"), "open_note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        router->go(QStringLiteral("/"));
        router->push(QString::fromUtf8(c.location), c.extra);
        auto* screen = dynamic_cast<NoteDetailScreen*>(shownPage());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->noteId(), c.noteId);
        EXPECT_EQ(screen->openReason(), QString::fromUtf8(c.openReason));
    }
}

TEST_F(AppRoutesTest, ArgumentsReachTheirScreens) {
    router->go("/webBrowser?url=https%3A%2F%2Fexample.com%2F%3Fa%3D1");
    auto* browser = dynamic_cast<WebBrowserScreen*>(shownPage());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->url(), "https://example.com/?a=1");

    router->goNamed("publishPreview", {{"siteId", "+7"}});
    auto* preview = dynamic_cast<PublishPreviewRouteScreen*>(shownPage());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->siteId(), 7);

    router->go("/preview", QVariant::fromValue(previewArgs("Title", "Body")));
    auto* note = dynamic_cast<NotePreviewScreen*>(shownPage());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->args().content, "Body");
}

TEST_F(AppRoutesTest, PreviewWebLinksOpenTheInAppBrowser) {
    // A widget in a page below the router, as a preview is.
    auto* inside = new QWidget(view->rootNavigator()->topWidget());
    SharedQuodoWebView::openLinkFrom(inside, QUrl("https://example.com/a?b=c#d"));
    auto* browser = dynamic_cast<WebBrowserScreen*>(shownPage());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->url(), "https://example.com/a?b=c#d");
}

// Parameters travel percent-encoded: an id or an address holding characters that mean something
// in a location reaches its page unchanged.
TEST_F(AppRoutesTest, LocationHelpersCarryAnyParameterToTheirPage) {
    const QString noteIds[] = {
        QStringLiteral("n1"),    QStringLiteral("a/b"),  QStringLiteral("a?b=c"),
        QStringLiteral("a#b"),   QStringLiteral("100%"), QStringLiteral("%41"),
        QStringLiteral("a b+c"), QStringLiteral(".."),   QStringLiteral("笔记"),
    };
    for (const QString& id : noteIds) {
        SCOPED_TRACE(id.toStdString());
        const AppRoute note = Routes::noteDetail(id, QStringLiteral("app_restore"));
        router->go(note.location, note.extra);
        auto* screen = dynamic_cast<NoteDetailScreen*>(shownPage());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->noteId(), std::optional<QString>(id));
        EXPECT_EQ(screen->openReason(), QStringLiteral("app_restore"));
        EXPECT_TRUE(Routes::isNoteDetail(router->location()));
    }
    EXPECT_TRUE(Routes::isNoteDetail(Routes::newNote()));

    const QString urls[] = {
        QStringLiteral("https://example.com/?a=1&url=x#top"),
        QStringLiteral("file:///tmp/a b+c.md"),
        QStringLiteral("https://例子.com/路径?q=%20"),
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        router->go(Routes::webBrowser(url));
        auto* browser = dynamic_cast<WebBrowserScreen*>(shownPage());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->url(), url);
    }

    for (const qint64 siteId : {qint64(0), qint64(-3), qint64(std::numeric_limits<qint32>::max())}) {
        SCOPED_TRACE(siteId);
        router->go(Routes::publishPreview(siteId));
        auto* preview = dynamic_cast<PublishPreviewRouteScreen*>(shownPage());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->siteId(), siteId);
    }

    const AppRoute preview = Routes::preview(previewArgs(QStringLiteral("T"), QStringLiteral("B")));
    router->go(preview.location, preview.extra);
    auto* previewScreen = dynamic_cast<NotePreviewScreen*>(shownPage());
    ASSERT_NE(previewScreen, nullptr);
    EXPECT_EQ(previewScreen->args(), previewArgs(QStringLiteral("T"), QStringLiteral("B")));

    const PdfExportArgs pdfArgs{QStringLiteral("# T"), QStringLiteral("t.pdf")};
    const AppRoute pdf = Routes::pdfExport(pdfArgs);
    router->go(pdf.location, pdf.extra);
    auto* pdfScreen = dynamic_cast<PdfExportRouteScreen*>(shownPage());
    ASSERT_NE(pdfScreen, nullptr);
    EXPECT_EQ(pdfScreen->args(), pdfArgs);
    for (const QString& other : {router->location(), Routes::home(), Routes::settings(),
                                 QStringLiteral("/note/"), QStringLiteral("/note/a/preview")})
        EXPECT_FALSE(Routes::isNoteDetail(other)) << other.toStdString();
}

TEST_F(AppRoutesTest, PlaceholderTextsFollowTheLanguage) {
    struct Case {
        const char* location;
        const char* chinese;
    };
    const Case cases[] = {
        {"/preview", "无预览数据"},
        {"/webBrowser", "未提供链接地址"},
        {"/publish-preview/x", "预览失败"},
    };
    testing_support::switchAppLanguage(QStringLiteral("zh"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        router->go(QString::fromUtf8(c.location));
        EXPECT_EQ(shownText(), QString::fromUtf8(c.chinese));
    }
}

// A location that matches no route gets a page in the user's language whose button leads home.
TEST_F(AppRoutesTest, UnknownLocationPageFollowsTheLanguageAndLeadsHome) {
    router->go(QStringLiteral("/nowhere/x%20y"));
    auto* page = dynamic_cast<UnknownLocationPage*>(shownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("Page Not Found"));
    EXPECT_EQ(page->detail(), QStringLiteral("Nothing is shown at /nowhere/x y."));
    EXPECT_EQ(page->homeButton()->text(), QStringLiteral("Home"));

    testing_support::switchAppLanguage(QStringLiteral("zh_CN"));
    EXPECT_EQ(page->title(), QStringLiteral("页面未找到"));
    EXPECT_EQ(page->detail(), QStringLiteral("/nowhere/x y 没有对应的页面。"));
    EXPECT_EQ(page->homeButton()->text(), QStringLiteral("首页"));

    ui_events::mouseClick(page->homeButton());
    EXPECT_EQ(router->location(), QStringLiteral("/"));
}

TEST_F(AppRoutesTest, PushedPagesLeadBackWithTheirBackButton) {
    router->go(QStringLiteral("/settings/theme"));
    auto* bar = ui_events::findWidget<RoutePageAppBar>(shownPage());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->backButton()->isVisible());
    ui_events::mouseClick(bar->backButton());
    EXPECT_EQ(router->location(), "/settings");
    router->go(QStringLiteral("/"));
    // The home screen leads nowhere back.
    for (QWidget* widget : shownPage()->findChildren<QWidget*>())
        if (auto* homeBar = dynamic_cast<RoutePageAppBar*>(widget); homeBar && homeBar->backButton())
            EXPECT_FALSE(homeBar->backButton()->isVisible());
}

TEST(AppRouterProviderTest, StartsAtHomeWithTheRootNavigatorKeyAndNamedRoutes) {
    ProviderContainer container;
    provideAppRoutes(container);
    provideFeatureLinks(container);
    Router& router = container.read(routerProvider);
    EXPECT_EQ(&router, &container.read(routerProvider));
    EXPECT_EQ(router.location(), "/");
    EXPECT_EQ(router.config().rootNavigatorKey, &appRootNavigatorKey);
    EXPECT_EQ(appRootNavigatorKey.label(), "appRootNavigator");
    const std::pair<const char*, const char*> names[] = {
        {"home", "/"},
        {"preview", "/preview"},
        {"pdfExport", "/pdf-export"},
        {"webBrowser", "/webBrowser"},
        {"settings", "/settings"},
        {"languageSettings", "/settings/language"},
        {"themeSettings", "/settings/theme"},
        {"fontSettings", "/settings/font"},
        {"exportNotesSettings", "/settings/export"},
        {"importNotesSettings", "/settings/import"},
        {"deploySettings", "/settings/deploy"},
    };
    for (const auto& [name, location] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(router.namedLocation(name), QString::fromUtf8(location));
    }
    EXPECT_EQ(router.namedLocation("noteDetail", {{"noteId", "new"}}), "/note/new");
    EXPECT_EQ(router.namedLocation("publishPreview", {{"siteId", "3"}}), "/publish-preview/3");
}

// Each helper names the location of its route in the table, so the two cannot drift apart.
TEST(AppRouterProviderTest, LocationHelpersMatchTheNamedRoutes) {
    ProviderContainer container;
    const Router router(buildAppRouterConfig(container));
    const std::pair<QString, const char*> cases[] = {
        {Routes::home(), "home"},
        {Routes::preview({}).location, "preview"},
        {Routes::pdfExport({}).location, "pdfExport"},
        {Routes::settings(), "settings"},
        {Routes::languageSettings(), "languageSettings"},
        {Routes::themeSettings(), "themeSettings"},
        {Routes::fontSettings(), "fontSettings"},
        {Routes::exportNotesSettings(), "exportNotesSettings"},
        {Routes::importNotesSettings(), "importNotesSettings"},
        {Routes::deploySettings(), "deploySettings"},
    };
    for (const auto& [location, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(location, router.namedLocation(QString::fromUtf8(name)));
    }
    EXPECT_EQ(Routes::newNote(), router.namedLocation("noteDetail", {{"noteId", "new"}}));
    EXPECT_EQ(Routes::noteDetail(QStringLiteral("a/b")).location,
              router.namedLocation("noteDetail", {{"noteId", "a/b"}}));
    EXPECT_EQ(Routes::publishPreview(-3), router.namedLocation("publishPreview", {{"siteId", "-3"}}));
    EXPECT_EQ(Routes::webBrowser(QStringLiteral("https://a.b/?c=d&e")),
              router.namedLocation("webBrowser", {}, {{"url", "https://a.b/?c=d&e"}}));
}

// A container that was never given the route table has no router to hand out; reading one says
// so instead of showing an application without pages.
TEST(AppRouterProviderTest, ReadingTheRouterWithoutTheRouteTableThrows) {
    ProviderContainer container;
    EXPECT_THROW(container.read(routerProvider), StateError);
}

} // namespace
