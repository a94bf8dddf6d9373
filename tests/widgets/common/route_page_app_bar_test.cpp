#include "widgets/common/route_page_app_bar.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QToolButton>

#include <memory>

namespace {

// The back button names itself in the current language and follows a change of it.
TEST(RoutePageAppBarTest, BackButtonTextFollowsTheLanguage) {
    RoutePageAppBar bar(QStringLiteral("Title"));
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("Back"));
    EXPECT_EQ(bar.backButton()->accessibleName(), QStringLiteral("Back"));

    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    EXPECT_EQ(bar.backButton()->toolTip(), QStringLiteral("返回"));
    EXPECT_EQ(bar.backButton()->accessibleName(), QStringLiteral("返回"));
}

} // namespace
