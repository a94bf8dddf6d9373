/*
 * Rewrites a theme into the dense desktop look and hands out the scaled sizes that views read back
 * from it. applyIfNeeded stores the raw user scale and the compact tokens in the theme; the
 * DesktopCompactContext getters take that scale out again, turn it into the effective one and
 * multiply a base size by it. The remaining functions build the style sheet of text fields and the
 * settings of split views.
 */
#include "theme/desktop_compact_theme.h"

#include <QWidget>

#include <cmath>

// All sizes share one factor, so the icon plus its padding on both sides fills the square at any
// scale: for user scale 1, 14.72 + 2 × 3.68 = 22.08.
IconButtonStyleSpec DesktopCompactButtons::iconButtonThemeFor(double userScale) {
    const double e = DesktopCompactTypography::effectiveScale(userScale);
    IconButtonStyleSpec style;
    style.shrinkWrap = true;
    style.padding = 4 * e;
    style.size = 24 * e;
    style.iconSize = 16 * e;
    style.circular = true;
    return style;
}

// Takes no scale, so these sizes stay the same at every text size, unlike those of the icon
// buttons.
ButtonStyleSpec DesktopCompactButtons::commonStyle() {
    ButtonStyleSpec style;
    style.shrinkWrap = true;
    style.minimumSize = QSizeF(40, 32);
    style.padding = QMarginsF(12, 6, 12, 6);
    style.iconSize = 18;
    style.cornerRadius = 8;
    style.flat = false;
    return style;
}

// Changes its own copy of the theme. Only the icon block depends on the scale test; the settings
// after it are written on every call, over whatever the theme held.
AppTheme DesktopCompactThemeApply::applyIfNeeded(AppTheme theme, double userScale) {
    const double e = DesktopCompactTypography::effectiveScale(userScale);
    // At exactly 1 the icon sizes and colours passed in stay. At any other scale both sizes are
    // replaced, by 18.4 at user scale 1, but a colour is filled in only where none was set.
    if (e != 1.0) {
        const QColor iconColor = theme.colors.onSurfaceVariant;
        theme.iconSize = 20 * e;
        theme.primaryIconSize = 20 * e;
        if (!theme.iconColor)
            theme.iconColor = iconColor;
        if (!theme.primaryIconColor)
            theme.primaryIconColor = iconColor;
    }
    // Compact density.
    theme.shrinkWrapTapTargets = true;
    theme.visualDensity = QPointF(-4, -4);
    theme.appBarTitle = TextStyleSpec{16, QFont::Medium};
    theme.appBarTitleColor = theme.colors.onSurface;
    // Same formula as workspaceToolbarHeight; change both together to keep the bars equally high.
    theme.appBarToolbarHeight = 40 * e;
    theme.listTileDense = true;
    theme.listTileContentPadding = QMarginsF(16, 2, 16, 2);
    theme.listTileMinVerticalPadding = 0;
    theme.chipLabelPadding = QMarginsF(2, 0, 2, 0);
    theme.inputDense = true;
    theme.inputContentPadding = QMarginsF(4, 12, 4, 12);
    theme.inputOutlined = true;
    theme.inputBorderRadius = 4;
    theme.iconButton = DesktopCompactButtons::iconButtonThemeFor(userScale);
    theme.textButton = DesktopCompactButtons::commonStyle();
    theme.outlinedButton = DesktopCompactButtons::commonStyle();
    ButtonStyleSpec flat = DesktopCompactButtons::commonStyle();
    flat.flat = true;
    theme.elevatedButton = flat;
    theme.filledButton = flat;
    theme.floatingActionButtonCircular = true;
    theme.popupMenuBelowAnchor = true;
    theme.dialogTitle = TextStyleSpec{16, QFont::Medium};
    theme.dialogContent = AppTheme::textStyle(TextRole::BodyMedium);
    // Extensions: a fresh scale, and the compact tokens in place of any others.
    theme.fontScale = UiFontScaleTheme{userScale};
    theme.uiTokens = DesktopUiTokens::compact();
    return theme;
}

// Platform factor 1.25 with user scale 1 gives 1.25 × 0.92 = 1.15.
double UiTextScaler::merge(double platformFactor, double userScale) {
    const double e = DesktopCompactTypography::effectiveScale(userScale);
    if (e == 1.0)
        return platformFactor;
    return platformFactor * e;
}

// Without the extension the user scale is 1, which makes the effective scale 0.92: a 40-pixel
// toolbar comes out 36.8 high. The value returned is still raw, so the 0.92 has to be applied
// exactly once afterwards.
double DesktopCompactContext::uiUserScale(const AppTheme& theme) {
    return theme.fontScale ? theme.fontScale->userScale : 1.0;
}

double DesktopCompactContext::effectiveScale(const AppTheme& theme) {
    return DesktopCompactTypography::effectiveScale(uiUserScale(theme));
}

double DesktopCompactContext::uiScaledFontSize(double size, const AppTheme& theme) {
    return size * effectiveScale(theme);
}

double DesktopCompactContext::workspaceToolbarHeight(const AppTheme& theme) {
    return 40 * effectiveScale(theme);
}

double DesktopCompactContext::workspaceToolbarLeadingInset(const AppTheme& theme) {
    return 12 * effectiveScale(theme);
}

double DesktopCompactContext::workspaceToolbarTrailingInset(const AppTheme& theme) {
    return 8 * effectiveScale(theme);
}

QMarginsF DesktopCompactContext::desktopAppBarActionsPadding(const AppTheme& theme) {
    return QMarginsF(0, 0, workspaceToolbarTrailingInset(theme), 0);
}

// Not multiplied here, because iconButtonThemeFor already put the scale into these sizes.
IconButtonStyleSpec DesktopCompactContext::toolbarIconButtonStyle(const AppTheme& theme) {
    return theme.iconButton;
}

// After applyIfNeeded both branches give 16 medium, so the width matters only for a theme with
// another title style.
TextStyleSpec DesktopCompactContext::appBarTitleTextStyle(double windowWidth,
                                                          const AppTheme& theme) {
    if (windowWidth < 600)
        return theme.appBarTitle;
    return TextStyleSpec{16, QFont::Medium};
}

// Tokens hold unscaled base sizes, so the scale comes in here: 36 × 0.92 = 33.12 with compact
// tokens at user scale 1.
double DesktopCompactContext::popupMenuItemHeight(const AppTheme& theme) {
    return DesktopUiTokens::of(theme).popupMenuItemBaseHeight * effectiveScale(theme);
}

double DesktopCompactContext::popupMenuIconSize(const AppTheme& theme) {
    return DesktopUiTokens::of(theme).popupMenuIconBaseSize * effectiveScale(theme);
}

double DesktopCompactContext::popupMenuCheckIconSize(const AppTheme& theme) {
    return 20 * effectiveScale(theme);
}

double DesktopCompactContext::popupMenuTextHorizontalPadding(const AppTheme& theme) {
    return 12 * effectiveScale(theme);
}

double DesktopCompactContext::popupMenuIconTextGap(const AppTheme& theme) {
    return 16 * effectiveScale(theme);
}

double DesktopCompactContext::popupMenuIconTileContentPaddingH(const AppTheme& theme) {
    return 4 * effectiveScale(theme);
}

double DesktopCompactContext::listTabBarHeight(const AppTheme& theme) {
    return ListTabBarMetrics::scaledBarHeight(uiUserScale(theme), true);
}

double DesktopCompactContext::listTabBarIconSize(const AppTheme& theme) {
    return ListTabBarMetrics::scaledTabIconSize(uiUserScale(theme), true);
}

double DesktopCompactContext::listTabSecondaryIconSize(const AppTheme& theme) {
    return ListTabBarMetrics::scaledSecondaryTabIconSize(uiUserScale(theme));
}

double DesktopCompactContext::listTabIconLabelGap(const AppTheme& theme) {
    return 4 * effectiveScale(theme);
}

double DesktopCompactContext::listTabTextMinSlotWidth(const AppTheme& theme) {
    return ListTabBarMetrics::scaledTabTextMinSlotWidth(uiUserScale(theme));
}

double DesktopCompactContext::editorFormattingToolbarHeight(const AppTheme& theme) {
    return EditorFormattingToolbarMetrics::scaledHeight(uiUserScale(theme));
}

double DesktopCompactContext::editorFormattingToolbarButtonGap(const AppTheme& theme) {
    return EditorFormattingToolbarMetrics::scaledButtonGap(uiUserScale(theme));
}

double DesktopCompactContext::editorFormattingToolbarHorizontalInset(const AppTheme& theme) {
    return EditorFormattingToolbarMetrics::scaledHorizontalInset(uiUserScale(theme));
}

double DesktopCompactContext::editorFormattingToolbarDividerHeight(const AppTheme& theme) {
    return EditorFormattingToolbarMetrics::scaledDividerHeight(uiUserScale(theme));
}

QList<QWidget*> DesktopCompactContext::spacedToolbarActions(const QList<QWidget*>& actions,
                                                            const AppTheme& theme) {
    if (actions.size() < 2)
        return actions;
    // A fixed width takes whole pixels, so the gap is rounded: 3.68 becomes 4, and 4.6 at user
    // scale 1.25 becomes 5.
    const int gap = int(std::lround(4 * effectiveScale(theme)));
    QList<QWidget*> out;
    for (int i = 0; i < actions.size(); ++i) {
        if (i > 0) {
            // Three actions give five widgets. Each call creates new blanks, which the caller must
            // put in a layout or give a parent so that they get deleted.
            auto* blank = new QWidget;
            blank->setFixedWidth(gap);
            out.append(blank);
        }
        out.append(actions[i]);
    }
    return out;
}

// Each arg() fills the lowest-numbered marker left, so the calls must stay in the order %1 to %8.
// Padding reads only the top and left margins, as the vertical and horizontal values, so a
// different bottom or right margin has no effect. The hint text and its colour are not part of the
// sheet.
QString InputDecorationStyle::lineEditStyleSheet() const {
    return QStringLiteral("QLineEdit { background-color: %1; border: %2px solid %3; "
                          "border-radius: %4px; padding: %5px %6px; }\n"
                          "QLineEdit:focus { border: %7px solid %8; }\n")
        .arg(cssColor(fillColor))
        .arg(borderWidth)
        .arg(cssColor(borderColor))
        .arg(cornerRadius)
        .arg(contentPadding.top())
        .arg(contentPadding.left())
        .arg(focusedBorderWidth)
        .arg(cssColor(focusedBorderColor));
}

InputDecorationStyle DesktopCompactInputs::tagInputDecoration(
    const QColor& errorColor, const QColor& fillColor, const QColor& focusColor, bool hasError,
    const QColor& hintColor, const QString& hintText, const QColor& borderColor) {
    InputDecorationStyle style;
    style.dense = true;
    style.fillColor = fillColor;
    style.contentPadding = QMarginsF(8, 5, 8, 5);
    style.cornerRadius = 16;
    // The error colour wins in both states, so focusing the field does not hide the error; only
    // the border width changes, from 1 to 1.5.
    style.borderColor = hasError ? errorColor : borderColor;
    style.borderWidth = 1;
    style.focusedBorderColor = hasError ? errorColor : focusColor;
    style.focusedBorderWidth = 1.5;
    style.hintText = hintText;
    style.hintColor = hintColor;
    return style;
}

// The colours are computed from the theme at the time of the call, so a theme change needs a new
// call. The handle comes out 1 + 2 × 4 = 9 wide.
SplitViewTheme buildDesktopSplitViewTheme(const AppTheme& theme) {
    SplitViewTheme split;
    split.dividerThickness = 1;
    split.grabBuffer = 4;
    split.dividerColor = withOpacity(theme.colors.onSurface, theme.isDark() ? 0.5 : 0.3);
    split.draggingColor = theme.colors.primary;
    return split;
}
