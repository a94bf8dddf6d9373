#include "widgets/common/route_page_app_bar.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QToolButton>

#include <memory>

namespace {

// The back button names itself in the current language and follows a change of it.
TEST(RoutePageAppBarTest, BackButtonTextFollowsTheLanguage) {
    AppLocalizations::setCurrent(std::make_shared<AppLocalizationsEnUs>());
    RoutePageAppBar bar(QStringLiteral("Title"));
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("Back"));
    EXPECT_EQ(bar.backButton()->accessibleName(), QStringLiteral("Back"));

    AppLocalizations::setCurrent(std::make_shared<AppLocalizationsZhCn>());
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&bar, &languageChange);
    EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("返回"));
    EXPECT_EQ(bar.backButton()->accessibleName(), QStringLiteral("返回"));
    AppLocalizations::setCurrent(nullptr);
}

} // namespace
