#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyleOptionButton>

namespace {

void apply(AppBrightness brightness) {
    AppTheme::applyToApplication(AppTheme::build(brightness, QString()));
}

class ThemeChangesTest : public ::testing::Test {
protected:
    void TearDown() override { apply(AppBrightness::Light); }
};

TEST_F(ThemeChangesTest, BoundColoursAndStyleSheetsFollowEveryThemeChange) {
    apply(AppBrightness::Light);
    QLabel label;
    setThemeColor(&label, QPalette::WindowText, &AppColorScheme::primary);
    setThemeColor(&label, QPalette::Window, {&AppColorScheme::surface, 0.5});
    setThemeStyleSheet(&label, [] {
        return QStringLiteral("border: 1px solid %1;")
            .arg(AppTheme::current().colors.outline.name());
    });
    for (AppBrightness brightness : {AppBrightness::Dark, AppBrightness::Light}) {
        SCOPED_TRACE(int(brightness));
        apply(brightness);
        const AppColorScheme& colors = AppTheme::current().colors;
        EXPECT_EQ(label.palette().color(QPalette::WindowText), colors.primary);
        EXPECT_EQ(label.palette().color(QPalette::Window), withOpacity(colors.surface, 0.5));
        EXPECT_TRUE(label.styleSheet().contains(colors.outline.name()));
    }
}

TEST_F(ThemeChangesTest, SettingARoleAgainReplacesItsColour) {
    apply(AppBrightness::Light);
    QLabel label;
    setThemeColor(&label, QPalette::WindowText, &AppColorScheme::primary);
    setThemeColor(&label, QPalette::WindowText, &AppColorScheme::error);
    apply(AppBrightness::Dark);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), AppTheme::current().colors.error);
}

TEST_F(ThemeChangesTest, FollowStopsWithItsOwner) {
    int calls = 0;
    {
        QObject owner;
        ThemeChanges::follow(&owner, [&calls] { ++calls; });
        EXPECT_EQ(calls, 1);
        apply(AppBrightness::Dark);
        EXPECT_EQ(calls, 2);
    }
    apply(AppBrightness::Light);
    EXPECT_EQ(calls, 2);
}

// The darkest and the lightest lightness among the pixels of an indicator drawn on the surface.
std::pair<double, double> lightnessRange(QStyle::PrimitiveElement element, bool checked) {
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(AppTheme::current().scaffoldBackground);
    QStyleOptionButton option;
    option.rect = QRect(2, 2, 16, 16);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    option.palette = AppTheme::current().palette();
    {
        QPainter painter(&image);
        AppStyle style;
        style.drawPrimitive(element, &option, &painter);
    }
    double low = 1, high = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double l = image.pixelColor(x, y).lightnessF();
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    return {low, high};
}

TEST_F(ThemeChangesTest, CheckBoxesAndRadioButtonsStandOutFromTheSurfaceInBothThemes) {
    for (AppBrightness brightness : {AppBrightness::Light, AppBrightness::Dark}) {
        apply(brightness);
        for (auto element : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton,
                             QStyle::PE_IndicatorItemViewItemCheck}) {
            for (bool checked : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "dark " << (brightness == AppBrightness::Dark) << " element "
                             << element << " checked " << checked);
                const auto [low, high] = lightnessRange(element, checked);
                // The outline or the fill reaches well away from the surface's lightness.
                EXPECT_GT(high - low, 0.45);
            }
        }
    }
}

// Scroll bars are thin and have no arrow buttons, in both themes.
TEST_F(ThemeChangesTest, ScrollBarsAreThinWithoutArrows) {
    for (AppBrightness brightness : {AppBrightness::Light, AppBrightness::Dark}) {
        SCOPED_TRACE(brightness == AppBrightness::Dark ? "dark" : "light");
        apply(brightness);
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        bar.resize(bar.sizeHint().width(), 300);
        bar.show();
        EXPECT_EQ(bar.sizeHint().width(), kScrollBarThickness);
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 10;
        for (auto control : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine})
            EXPECT_TRUE(bar.style()
                            ->subControlRect(QStyle::CC_ScrollBar, &option, control, &bar)
                            .isEmpty());
    }
}

TEST_F(ThemeChangesTest, StandardIconsGivenToTheStyleReplaceThePlatformPictures) {
    QPixmap red(16, 16);
    red.fill(Qt::red);
    AppStyle::setStandardIcon(QStyle::SP_TitleBarMenuButton, QIcon(red));
    AppStyle style;
    const QImage shown = style.standardIcon(QStyle::SP_TitleBarMenuButton).pixmap(16, 16).toImage();
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::red));
}

} // namespace
