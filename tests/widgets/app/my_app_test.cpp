#include "widgets/app/my_app.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "l10n/app_localizations.h"
#include "l10n/app_translations.h"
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
#include "support/real_core.h"
#include "support/test_support.h"
#include "theme/text_scale_scope.h"
#include "widgets/app/core_library_error_dialog_host.h"
#include "widgets/common/toast_host.h"
#include "widgets/home/home_screen.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <memory>

namespace {

using testing_support::waitUntil;

class MyAppTest : public ::testing::Test {
protected:
    void TearDown() override {
        app.reset();
        container.reset();
        testing_support::switchAppLanguage(QStringLiteral("en_US"));
    }

    void start(bool coreReady, int width = 1000, const QString& locale = {},
               bool withRealCore = false) {
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        if (withRealCore)
            testing_support::useRealCore(*container);
        if (!locale.isEmpty())
            container->read(localeProvider).setLocale(AppLocale::fromString(locale));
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

// The texts a user reads on the window now: labels, buttons, tool tips and field hints.
QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget))
            out << label->text();
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            out << field->placeholderText();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            out << button->text();
        out << widget->toolTip();
    }
    out.removeAll(QString());
    return out;
}

TEST_F(MyAppTest, ChoosingALanguageSwitchesTheShownTextsAtOnce) {
    start(true);
    const QStringList english{"All Notes", "Search notes...", "Select a note to start editing"};
    const QStringList chinese{"全部笔记", "搜索笔记...", "选择笔记开始编辑"};
    for (const QString& text : english)
        EXPECT_TRUE(shownTexts(app.get()).contains(text)) << text.toStdString();

    container->read(localeProvider).setLocale(AppLocale::fromString("zh_CN"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(AppTranslations::installedLanguage(), QStringLiteral("zh_CN"));
    EXPECT_TRUE(isChineseLocalizations(AppLocalizations::current().get()));
    for (const QString& text : chinese)
        EXPECT_TRUE(shownTexts(app.get()).contains(text)) << text.toStdString();
    app->router().go("/preview");
    EXPECT_TRUE(shownTexts(app.get()).contains(QStringLiteral("无预览数据")));
    app->router().go("/");
    QCoreApplication::processEvents();

    // Any English locale brings English back.
    container->read(localeProvider).setLocale(AppLocale::fromString("en_GB"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_FALSE(isChineseLocalizations(AppLocalizations::current().get()));
    for (const QString& text : english)
        EXPECT_TRUE(shownTexts(app.get()).contains(text)) << text.toStdString();
}

// A widget that sets its texts only once keeps the language it was built in: after a switch no
// shown text may still be in the other one (names such as the product's are the same in both).
TEST_F(MyAppTest, NoTextKeepsTheLanguageItWasBuiltIn) {
    const QRegularExpression englishWord(QStringLiteral("[A-Za-z]{3,}"));
    const QRegularExpression chineseText(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    // Names the user knows, the same in both languages.
    const QStringList names{QStringLiteral("Tulm Note"), QStringLiteral("Markdown")};
    // The code's own words never reach the screen: a class name ("DesktopListTabBar",
    // "NotePreviewScreen") or an error's wrapper ("CoreCallError(...)").
    const QRegularExpression codeName(
        QStringLiteral("\\b[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]+){2,}\\b|\\b\\w*Error\\("));
    struct Case {
        const char* from;
        const char* to;
        int width;
    } cases[] = {{"en_US", "zh_CN", 1000}, {"en_US", "zh_CN", 500},
                 {"zh_CN", "en_US", 1000}, {"zh_CN", "en_US", 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " at " + std::to_string(c.width));
        testing_support::startRealCore();
        start(true, c.width, QString::fromLatin1(c.from), true);
        container->read(localeProvider).setLocale(AppLocale::fromString(QString::fromLatin1(c.to)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCoreApplication::processEvents();
        const bool toChinese = QString::fromLatin1(c.to).startsWith(QLatin1String("zh"));
        QStringList stale;
        QStringList code;
        for (QString text : shownTexts(app.get())) {
            if (text.contains(codeName))
                code << text;
            for (const QString& name : names)
                text.remove(name);
            if (toChinese ? text.contains(englishWord) : text.contains(chineseText))
                stale << text;
        }
        EXPECT_TRUE(stale.isEmpty()) << stale.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(code.isEmpty()) << code.join(QStringLiteral(" | ")).toStdString();
        app.reset();
        container.reset();
    }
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
