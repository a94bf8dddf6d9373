#include "theme/desktop_compact_theme.h"

#include "providers/ui_font_scale_notifier.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

AppTheme compactFor(int textSize) {
    return DesktopCompactThemeApply::applyIfNeeded(AppTheme::build(AppBrightness::Light, QString()),
                                                   UiFontScale::resolveUserScale(textSize));
}

TEST(DesktopCompactThemeTest, MetricsScaleWithTheTextSize) {
    struct Case {
        int textSize;
        double toolbar;
        double listTabBar;
        double formattingToolbar;
        double iconButton;
        double popupMenuItem;
    };
    const Case cases[] = {
        {14, 40, 36, 32, 24, 36},
        {20, 40 * 20 / 14.0, 36 * 20 / 14.0, 32 * 20 / 14.0, 24 * 20 / 14.0, 36 * 20 / 14.0},
        {12, 40 * 12 / 14.0, 36 * 12 / 14.0, 32 * 12 / 14.0, 24 * 12 / 14.0, 36 * 12 / 14.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textSize);
        const AppTheme theme = compactFor(c.textSize);
        EXPECT_NEAR(DesktopCompactContext::effectiveScale(theme), c.textSize / 14.0, 1e-12);
        EXPECT_NEAR(DesktopCompactContext::workspaceToolbarHeight(theme), c.toolbar, 1e-9);
        EXPECT_NEAR(DesktopCompactContext::listTabBarHeight(theme), c.listTabBar, 1e-9);
        EXPECT_NEAR(DesktopCompactContext::editorFormattingToolbarHeight(theme),
                    c.formattingToolbar, 1e-9);
        EXPECT_NEAR(theme.iconButton.size, c.iconButton, 1e-9);
        EXPECT_NEAR(DesktopCompactContext::popupMenuItemHeight(theme), c.popupMenuItem, 1e-9);
        EXPECT_NEAR(theme.appBarToolbarHeight, c.toolbar, 1e-9);
    }
    EXPECT_NEAR(DesktopCompactContext::workspaceToolbarHeight(compactFor(20)), 57.14, 0.01);
    EXPECT_NEAR(DesktopCompactContext::popupMenuItemHeight(compactFor(12)), 30.86, 0.01);
}

TEST(DesktopCompactThemeTest, DefaultSizeLeavesIconsAndTextScaleAlone) {
    const AppTheme base = AppTheme::build(AppBrightness::Dark, QString());
    const AppTheme theme = compactFor(14);
    EXPECT_EQ(DesktopCompactTypography::effectiveScale(UiFontScale::resolveUserScale(14)), 1.0);
    EXPECT_EQ(theme.iconSize, base.iconSize);
    EXPECT_FALSE(theme.iconColor.has_value());
    EXPECT_EQ(UiTextScaler::merge(1.0, UiFontScale::resolveUserScale(14)), 1.0);
    EXPECT_NEAR(UiTextScaler::merge(1.0, UiFontScale::resolveUserScale(20)), 20 / 14.0, 1e-12);

    const AppTheme large = compactFor(20);
    EXPECT_NEAR(large.iconSize, 20 * 20 / 14.0, 1e-9);
    EXPECT_EQ(large.iconColor, large.colors.onSurfaceVariant);
}

TEST(DesktopCompactThemeTest, CompactThemeCarriesItsExtensions) {
    const AppTheme plain = AppTheme::build(AppBrightness::Light, QString());
    EXPECT_EQ(DesktopUiTokens::of(plain), DesktopUiTokens::defaults());
    const AppTheme theme = compactFor(16);
    EXPECT_EQ(DesktopUiTokens::of(theme), DesktopUiTokens::compact());
    ASSERT_TRUE(theme.fontScale.has_value());
    EXPECT_DOUBLE_EQ(theme.fontScale->userScale, 16 / 12.88);
    // A second pass replaces the scale instead of keeping the old one.
    const AppTheme again = DesktopCompactThemeApply::applyIfNeeded(theme, 1.0);
    EXPECT_DOUBLE_EQ(again.fontScale->userScale, 1.0);
    EXPECT_TRUE(theme.filledButton.flat);
    EXPECT_FALSE(theme.textButton.flat);
    EXPECT_EQ(theme.textButton.minimumSize, QSizeF(40, 32));
}

TEST(DesktopCompactThemeTest, TokensAndSmallHelpers) {
    EXPECT_EQ(DesktopUiTokens::compact().tagTreeItemMargin(2).left(), 39);
    EXPECT_EQ(DesktopUiTokens::defaults().tagTreeItemMargin(0).left(), 4);
    EXPECT_EQ(DesktopUiTokens::lerp(DesktopUiTokens::defaults(), DesktopUiTokens::compact(), 0.49),
              DesktopUiTokens::defaults());
    EXPECT_EQ(DesktopUiTokens::lerp(DesktopUiTokens::defaults(), DesktopUiTokens::compact(), 0.5),
              DesktopUiTokens::compact());

    const AppTheme theme = compactFor(14);
    AppTheme narrowTitle = theme;
    narrowTitle.appBarTitle = TextStyleSpec{22, QFont::Normal};
    EXPECT_EQ(DesktopCompactContext::appBarTitleTextStyle(599, narrowTitle).size, 22);
    EXPECT_EQ(DesktopCompactContext::appBarTitleTextStyle(600, narrowTitle),
              (TextStyleSpec{16, QFont::Medium}));

    QWidget a, b, c;
    EXPECT_EQ(DesktopCompactContext::spacedToolbarActions({&a}, theme), QList<QWidget*>{&a});
    const QList<QWidget*> spaced = DesktopCompactContext::spacedToolbarActions({&a, &b, &c}, theme);
    ASSERT_EQ(spaced.size(), 5);
    EXPECT_EQ(spaced[0], &a);
    EXPECT_EQ(spaced[2], &b);
    EXPECT_EQ(spaced[1]->width(), 4);
    qDeleteAll(QList<QWidget*>{spaced[1], spaced[3]});
}

TEST(DesktopCompactThemeTest, ColourSchemesAndSplitViews) {
    const AppTheme light = AppTheme::build(AppBrightness::Light, QString());
    const AppTheme dark = AppTheme::build(AppBrightness::Dark, QString());
    EXPECT_EQ(light.colors.primary, QColor("#126682"));
    EXPECT_EQ(dark.colors.primary, QColor("#8BD0EF"));
    EXPECT_EQ(light.scaffoldBackground, QColor(Qt::white));
    EXPECT_EQ(dark.scaffoldBackground, QColor("#0F1417"));
    EXPECT_EQ(light.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_NEAR(buildDesktopSplitViewTheme(dark).dividerColor.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(buildDesktopSplitViewTheme(light).dividerColor.alphaF(), 0.3, 0.01);
    EXPECT_EQ(buildDesktopSplitViewTheme(light).handleWidth(), 9);
}

} // namespace
