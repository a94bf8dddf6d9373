#include "providers/router_provider.h"

#include "l10n/app_localizations.h"
#include "platform/navigator.h"
#include "platform/portal_host.h"
#include "platform/router_view.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/route_placeholder_page.h"
#include "widgets/common/screen_placeholder.h"
#include "widgets/note/note_detail_screen.h"
#include "widgets/note/note_preview_screen.h"
#include "widgets/note/pdf_export_route_screen.h"
#include "widgets/note/web_browser_screen.h"
#include "widgets/home/home_screen.h"
#include "widgets/publish/publish_preview_route_screen.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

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
        AppLocalizations::setCurrent(std::make_shared<AppLocalizationsEnUs>());
        container = std::make_unique<ProviderContainer>();
        router = std::make_unique<Router>(buildAppRouterConfig(*container));
        view = std::make_unique<RouterView>(*router);
        view->resize(800, 600);
        view->show();
    }
    void TearDown() override {
        view.reset();
        router.reset();
        container.reset();
        AppLocalizations::setCurrent(nullptr);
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
        return {};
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
        {"/settings", {}, "SettingsScreen", false},
        {"/settings/language", {}, "LanguageSettingsScreen", false},
        {"/settings/theme", {}, "ThemeSettingsScreen", false},
        {"/settings/font", {}, "FontSettingsScreen", false},
        {"/settings/export", {}, "ExportNotesSettingsScreen", false},
        {"/settings/import", {}, "ImportNotesSettingsScreen", false},
        {"/settings/deploy", {}, "DeploySettingsScreen", false},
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

TEST_F(AppRoutesTest, PlaceholderTextsFollowTheChineseRule) {
    struct Case {
        const char* location;
        const char* chinese;
    };
    const Case cases[] = {
        {"/preview", "无预览数据"},
        {"/webBrowser", "未提供链接地址"},
        {"/publish-preview/x", "预览失败"},
    };
    AppLocalizations::setCurrent(std::make_shared<AppLocalizationsZh>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        router->go(QString::fromUtf8(c.location));
        EXPECT_EQ(shownText(), QString::fromUtf8(c.chinese));
    }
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

} // namespace
