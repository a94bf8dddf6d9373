#pragma once

// The compact desktop look: dense controls, small icon buttons, a 40-pixel app bar at scale 1,
// flat buttons and menus below their anchor, scaled by the interface text size. The user scale
// is text size / 12.88; the effective scale used for every scaled size is user scale × 0.92,
// which is text size / 14 (exactly 1 at the default size 14).

#include "theme/app_theme.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QString>

class QWidget;

struct DesktopCompactTypography {
    static double effectiveScale(double userScale) { return userScale * 0.92; }
    static double scaledIconSize(double userScale) { return 20 * effectiveScale(userScale); }
};

struct DesktopCompactButtons {
    static IconButtonStyleSpec iconButtonThemeFor(double userScale);
    // Text and outlined buttons; elevated and filled ones are the same made flat.
    static ButtonStyleSpec commonStyle();
};

struct DesktopCompactThemeApply {
    // The theme in the compact desktop look for `userScale`, with a UiFontScaleTheme of that
    // scale and the compact DesktopUiTokens attached.
    static AppTheme applyIfNeeded(AppTheme theme, double userScale);
};

struct UiTextScaler {
    // The text scale factor of the pages: the platform's factor, times the effective scale
    // when that is not exactly 1.
    static double merge(double platformFactor, double userScale);
};

struct WorkspaceToolbarMetrics {
    static double scaledHeight(double u) {
        return 40 * DesktopCompactTypography::effectiveScale(u);
    }
    static double scaledTrailingInset(double u) {
        return 8 * DesktopCompactTypography::effectiveScale(u);
    }
};

struct PopupMenuMetrics {
    static double scaledTextHorizontalPadding(double u) { return 12 * e(u); }
    static double scaledIconTextGap(double u) { return 16 * e(u); }
    static double scaledLevelFilterGroupExtraHeight(double u) { return 28 * e(u); }
    static double scaledSheetActionVerticalPadding(double u) { return 14 * e(u); }

private:
    static double e(double u) { return DesktopCompactTypography::effectiveScale(u); }
};

struct EditorFormattingToolbarMetrics {
    static double scaledHeight(double u) { return 32 * e(u); }
    static double scaledButtonGap(double u) { return 4 * e(u); }
    static double scaledHorizontalInset(double u) { return 6 * e(u); }
    static double scaledDividerHeight(double u) { return 22 * e(u); }

private:
    static double e(double u) { return DesktopCompactTypography::effectiveScale(u); }
};

struct ListTabBarMetrics {
    static double scaledBarHeight(double u, bool desktop) { return (desktop ? 36 : 44) * e(u); }
    static double scaledTabIconSize(double u, bool desktop) { return (desktop ? 20 : 24) * e(u); }
    static double scaledSecondaryTabIconSize(double u) { return 18 * e(u); }
    static double scaledTabTextMinSlotWidth(double u) { return 130 * e(u); }

private:
    static double e(double u) { return DesktopCompactTypography::effectiveScale(u); }
};

// Scaled sizes read from a theme (the theme in use by default); e is the effective scale of
// the theme's UiFontScaleTheme.
struct DesktopCompactContext {
    static double uiUserScale(const AppTheme& theme = AppTheme::current());
    static double effectiveScale(const AppTheme& theme = AppTheme::current());
    static double uiScaledFontSize(double size, const AppTheme& theme = AppTheme::current());
    static double workspaceToolbarHeight(const AppTheme& theme = AppTheme::current());
    static double workspaceToolbarLeadingInset(const AppTheme& theme = AppTheme::current());
    static double workspaceToolbarTrailingInset(const AppTheme& theme = AppTheme::current());
    static QMarginsF desktopAppBarActionsPadding(const AppTheme& theme = AppTheme::current());
    static IconButtonStyleSpec toolbarIconButtonStyle(const AppTheme& theme = AppTheme::current());
    // At least 600 wide: size 16, medium weight; narrower: the theme's app bar title unchanged.
    static TextStyleSpec appBarTitleTextStyle(double windowWidth,
                                              const AppTheme& theme = AppTheme::current());
    static double popupMenuItemHeight(const AppTheme& theme = AppTheme::current());
    static double popupMenuIconSize(const AppTheme& theme = AppTheme::current());
    static double popupMenuCheckIconSize(const AppTheme& theme = AppTheme::current());
    static double popupMenuTextHorizontalPadding(const AppTheme& theme = AppTheme::current());
    static double popupMenuIconTextGap(const AppTheme& theme = AppTheme::current());
    static double popupMenuIconTileContentPaddingH(const AppTheme& theme = AppTheme::current());
    static double listTabBarHeight(const AppTheme& theme = AppTheme::current());
    static double listTabBarIconSize(const AppTheme& theme = AppTheme::current());
    static double listTabSecondaryIconSize(const AppTheme& theme = AppTheme::current());
    static double listTabIconLabelGap(const AppTheme& theme = AppTheme::current());
    static double listTabTextMinSlotWidth(const AppTheme& theme = AppTheme::current());
    static double editorFormattingToolbarHeight(const AppTheme& theme = AppTheme::current());
    static double editorFormattingToolbarButtonGap(const AppTheme& theme = AppTheme::current());
    static double
    editorFormattingToolbarHorizontalInset(const AppTheme& theme = AppTheme::current());
    static double editorFormattingToolbarDividerHeight(const AppTheme& theme = AppTheme::current());

    // Fewer than two actions come back unchanged; otherwise a blank 4 × e wide goes between
    // each two. The blanks are new widgets without a parent.
    static QList<QWidget*> spacedToolbarActions(const QList<QWidget*>& actions,
                                                const AppTheme& theme = AppTheme::current());
};

// The look of an outlined, filled text field.
struct InputDecorationStyle {
    bool dense = true;
    QColor fillColor;
    QMarginsF contentPadding;
    double cornerRadius = 0;
    QColor borderColor;
    double borderWidth = 1;
    QColor focusedBorderColor;
    double focusedBorderWidth = 1.5;
    QString hintText;
    QColor hintColor;

    // Style sheet text for a QLineEdit.
    QString lineEditStyleSheet() const;
};

struct DesktopCompactInputs {
    static InputDecorationStyle tagInputDecoration(const QColor& errorColor,
                                                   const QColor& fillColor,
                                                   const QColor& focusColor, bool hasError,
                                                   const QColor& hintColor, const QString& hintText,
                                                   const QColor& borderColor);
};

// The resizable split views of the desktop panels.
struct SplitViewTheme {
    int dividerThickness = 1;
    int grabBuffer = 4; // on each side of the divider
    QColor dividerColor;
    QColor draggingColor;

    // Width of a splitter handle: the divider and the grab area on both sides of it.
    int handleWidth() const { return dividerThickness + 2 * grabBuffer; }
};
SplitViewTheme buildDesktopSplitViewTheme(const AppTheme& theme = AppTheme::current());
