#pragma once

#include "theme/app_color_scheme.h"
#include "theme/desktop_ui_tokens.h"

#include <QFont>
#include <QMarginsF>
#include <QPalette>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

enum class AppBrightness { Light, Dark };

// The type scale of the interface; sizes are logical pixels before the text scale.
enum class TextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

struct TextStyleSpec {
    double size = 14;
    QFont::Weight weight = QFont::Normal;

    bool operator==(const TextStyleSpec&) const = default;
};

// Theme extension that carries the user's interface scale (text size / 12.88) to every view.
struct UiFontScaleTheme {
    double userScale = 1.0;

    static UiFontScaleTheme lerp(const UiFontScaleTheme& a, const UiFontScaleTheme& b, double t) {
        return {a.userScale + (b.userScale - a.userScale) * t};
    }
    bool operator==(const UiFontScaleTheme&) const = default;
};

struct ButtonStyleSpec {
    bool shrinkWrap = false;
    QSizeF minimumSize{64, 40};
    QMarginsF padding{24, 0, 24, 0};
    double iconSize = 18;
    double cornerRadius = 20;
    bool flat = false; // no elevation, no shadow, no surface tint

    bool operator==(const ButtonStyleSpec&) const = default;
};

struct IconButtonStyleSpec {
    bool shrinkWrap = false;
    double padding = 8;
    double size = 40; // minimum, fixed and maximum size (square)
    double iconSize = 24;
    bool circular = true;

    bool operator==(const IconButtonStyleSpec&) const = default;
};

// One complete theme of the interface: colours, fonts and the sizes of the standard controls,
// plus the two extensions (interface scale and desktop tokens). Widgets read the theme in use
// with AppTheme::current() and restyle themselves on QEvent::PaletteChange, which every widget
// receives when the theme changes.
struct AppTheme {
    AppBrightness brightness = AppBrightness::Light;
    AppColorScheme colors = AppColorScheme::light();
    QColor scaffoldBackground;
    QString fontFamily;
    QStringList fontFamilyFallback;
    bool useMaterial3 = true;

    // Density: shrink-wrapped tap targets and a visual density (-4…4 on each axis).
    bool shrinkWrapTapTargets = false;
    QPointF visualDensity{0, 0};

    // Text fields.
    bool inputDense = false;
    QMarginsF inputContentPadding{12, 16, 12, 16};
    double inputBorderRadius = 4;
    double inputLabelGap = 4;
    bool inputOutlined = false;

    // Icons (no colour: the text colour of the context).
    double iconSize = 24;
    std::optional<QColor> iconColor;
    double primaryIconSize = 24;
    std::optional<QColor> primaryIconColor;

    // App bars.
    double appBarToolbarHeight = 56;
    TextStyleSpec appBarTitle{22, QFont::Normal};
    std::optional<QColor> appBarTitleColor;

    // List tiles and chips.
    bool listTileDense = false;
    QMarginsF listTileContentPadding{16, 0, 24, 0};
    double listTileMinVerticalPadding = 8;
    QMarginsF chipLabelPadding{8, 0, 8, 0};

    // Buttons.
    ButtonStyleSpec textButton;
    ButtonStyleSpec outlinedButton;
    ButtonStyleSpec elevatedButton;
    ButtonStyleSpec filledButton;
    IconButtonStyleSpec iconButton;
    bool floatingActionButtonCircular = false;
    bool popupMenuBelowAnchor = false;

    // Dialogs.
    TextStyleSpec dialogTitle{24, QFont::Normal};
    TextStyleSpec dialogContent{14, QFont::Normal};

    // Extensions.
    std::optional<UiFontScaleTheme> fontScale;
    std::optional<DesktopUiTokens> uiTokens;

    bool isDark() const { return brightness == AppBrightness::Dark; }
    static TextStyleSpec textStyle(TextRole role);
    // The font of `role` in this theme's family, its size multiplied by `textScale`.
    QFont font(TextRole role, double textScale = 1.0) const;
    QPalette palette() const;
    // Application style sheet: only widgets that ask for a look by property are affected
    // (see AppButtonKind), plus text fields and tooltips.
    QString styleSheet() const;

    // The application root's theme before the font and the compact look are applied: the
    // colour scheme of `brightness`, `fontFamily` as the default family, shrink-wrapped tap
    // targets, compact density and dense outlined text fields.
    static AppTheme build(AppBrightness brightness, const QString& fontFamily);

    // The theme in use (a light default until the root applies one).
    static const AppTheme& current();
    // Makes `theme` the one in use: the application's style, palette, font and style sheet.
    static void applyToApplication(const AppTheme& theme);
};

// The platform's own preference, read from its palette before the application sets its own.
bool platformPrefersDarkTheme();

// How a button looks; set once when the button is created.
enum class AppButtonKind { Filled, Text, Outlined, Icon };
class QAbstractButton;
void setAppButtonKind(QAbstractButton* button, AppButtonKind kind);

// `font` scaled by `factor`, whether its size is set in points or in pixels (the theme's fonts
// use pixels).
QFont scaledFont(QFont font, double factor);

// Colour with an opacity (0…1).
QColor withOpacity(const QColor& color, double opacity);
// CSS text for a colour, with its alpha.
QString cssColor(const QColor& color);
