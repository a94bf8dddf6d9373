/*
 * Checks that icons coloured by a theme role are painted in the theme applied at the moment of
 * drawing, and that the disabled mode fades them. Each check applies a theme to the whole
 * application, draws the icon to a pixmap and looks at its most opaque pixel. The applied theme is
 * shared state, so both tests finish by applying the light one.
 */
#include "widgets/common/themed_icon.h"

#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/svg_icon.h"
#include "support/image_ink.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

void apply(AppBrightness brightness) {
    AppTheme::applyToApplication(AppTheme::build(brightness, QString()));
}

// The colour of the most opaque pixel of `icon` drawn at 24 px, `mode`.
QColor inkOf(const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
    return testing_support::mostOpaquePixel(icon.pixmap(QSize(24, 24), 1.0, mode).toImage());
}

// Allows a difference of 2 in each channel, so 100 matches 102 but not 103. Alpha is not compared.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// A filled square: every inked pixel has the icon's colour and opacity.
const QString kSquare = QStringLiteral(
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
    "<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" fill=\"currentColor\"/></svg>");

TEST(ThemedIconTest, IconsInAThemeColourDrawInTheThemeInUseWhenDrawn) {
    const QString& svg = kSquare;
    struct Case {
        const char* name;
        QIcon icon;
        QColor AppColorScheme::*role;
    };
    apply(AppBrightness::Light);
    // The icons are made once, under the light theme, so a colour fixed at creation would fail in
    // the dark pass.
    const Case cases[] = {
        {"drawn icon", appIcon(AppIconKind::add, 24, &AppColorScheme::onSurface),
         &AppColorScheme::onSurface},
        {"svg icon in a role", SvgIcon::icon(svg, 24, &AppColorScheme::primary),
         &AppColorScheme::primary},
        {"svg icon in the default colour", SvgIcon::icon(svg, 24),
         &AppColorScheme::onSurfaceVariant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Going back to light after dark also catches a pixmap kept from the dark pass.
        for (AppBrightness brightness :
             {AppBrightness::Light, AppBrightness::Dark, AppBrightness::Light}) {
            apply(brightness);
            const QColor expected = AppTheme::current().colors.*c.role;
            const QColor ink = inkOf(c.icon);
            EXPECT_TRUE(near(ink, expected))
                << ink.name().toStdString() << " for " << expected.name().toStdString();
        }
    }
    apply(AppBrightness::Light);
}

TEST(ThemedIconTest, DisabledIconsAreFaded) {
    apply(AppBrightness::Dark);
    const QIcon icon = SvgIcon::icon(kSquare, 24, &AppColorScheme::onSurface);
    EXPECT_EQ(inkOf(icon).alpha(), 255);
    // Passes from 0.36 to 0.40, which is an alpha of about 92 to 102 out of 255.
    EXPECT_NEAR(inkOf(icon, QIcon::Disabled).alphaF(), 0.38, 0.02);
    apply(AppBrightness::Light);
}

} // namespace
