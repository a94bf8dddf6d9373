#include "widgets/app/my_app.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "l10n/app_localizations.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/router_view.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/locale_notifier.h"
#include "providers/router_provider.h"
#include "providers/theme_mode_notifier.h"
#include "providers/ui_font_scale_notifier.h"
#include "providers/layout_mode_coordinator.h"
#include "support/core_bootstrap.h"
#include "support/test_support.h"
#include "theme/text_scale_scope.h"
#include "widgets/app/core_library_error_dialog_host.h"
#include "widgets/common/toast_host.h"
#include "widgets/home/home_screen.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>

namespace {

using testing_support::waitUntil;

class MyAppTest : public ::testing::Test {
protected:
    void TearDown() override {
        app.reset();
        container.reset();
        AppLocalizations::setCurrent(nullptr);
    }

    void start(bool coreReady, int width = 1000) {
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
        testing_support::setCoreBootstrap(
            *container, coreReady ? CoreLibraryBootstrapState::ready(testing_support::makeTempDir())
                                  : CoreLibraryBootstrapState{});
        app = std::make_unique<MyApp>(*container);
        app->resize(width, 700);
        app->show();
        QCoreApplication::processEvents();
    }

    QWidget* homePage() const { return ui_events::findWidget<HomeScreen>(app.get()); }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<MyApp> app;
};

TEST_F(MyAppTest, ReadyCoreShowsTheHomeRouteAndTheToastHost) {
    start(true);
    ASSERT_NE(homePage(), nullptr);
    EXPECT_TRUE(homePage()->isVisible());
    EXPECT_EQ(ToastHost::current(), app->toastHost());
    EXPECT_EQ(appRootNavigatorKey.currentNavigator(), app->routerView()->rootNavigator());
    EXPECT_EQ(app->windowTitle(), "Tulm Note");
}

TEST_F(MyAppTest, FailedCoreShowsTheFatalScreenInsteadOfThePages) {
    start(false);
    EXPECT_EQ(homePage(), nullptr);
    EXPECT_EQ(app->routerView(), nullptr);
    EXPECT_NE(ui_events::findWidget<FatalCoreBootstrapScreen>(app.get()), nullptr);
}

TEST_F(MyAppTest, ChineseLocalePicksChineseLocalisations) {
    start(true);
    container->read(localeProvider).setLocale(AppLocale::fromString("zh_CN"));
    EXPECT_TRUE(isChineseLocalizations(AppLocalizations::of(app.get())));
    EXPECT_EQ(AppLocalizations::current()->locale().toLanguageTag(), "zh-CN");
    app->router().go("/preview");
    EXPECT_NE(app->findChild<QLabel*>(), nullptr);
    bool found = false;
    for (QLabel* label : app->findChildren<QLabel*>())
        found = found || (label->isVisible() && label->text() == QStringLiteral("无预览数据"));
    EXPECT_TRUE(found);

    container->read(localeProvider).setLocale(AppLocale::fromString("en_GB"));
    EXPECT_FALSE(isChineseLocalizations(AppLocalizations::of(app.get())));
}

TEST_F(MyAppTest, ThemeModeSwitchesThePalette) {
    start(true);
    container->read(themeModeProvider).setTheme(ThemeMode::Dark);
    EXPECT_TRUE(AppTheme::current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#0F1417"));
    container->read(themeModeProvider).setTheme(ThemeMode::Light);
    EXPECT_FALSE(AppTheme::current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(MyAppTest, InterfaceScaleReachesThePagesButNotTheFatalScreen) {
    start(true);
    container->read(uiFontScaleProvider).setFontSize(20);
    EXPECT_NEAR(app->textScaleScope()->factor(), 20 / 14.0, 1e-9);
    EXPECT_NEAR(TextScaleScope::factorOf(homePage()), 20 / 14.0, 1e-9);
    EXPECT_EQ(homePage()->font().pixelSize(), 20);

    app.reset();
    container.reset();
    start(false);
    container->read(uiFontScaleProvider).setFontSize(20);
    auto* fatal = ui_events::findWidget<FatalCoreBootstrapScreen>(app.get());
    ASSERT_NE(fatal, nullptr);
    EXPECT_EQ(TextScaleScope::factorOf(fatal), 1.0);
    EXPECT_EQ(fatal->font().pixelSize(), 14);
}

TEST_F(MyAppTest, WideningTheWindowSendsFullScreenRoutesHome) {
    start(true, 500);
    ASSERT_TRUE(waitUntil(
        [&] { return container->read(layoutModeCoordinatorProvider).state().has_value(); }));
    app->router().push("/note/n1");
    app->resize(700, 700);
    EXPECT_TRUE(waitUntil([&] { return app->router().location() == "/"; }));
}

} // namespace
