/*
 * Supplies the two fixed sets of spacing values and picks the one a theme uses. A view asks of()
 * for the set, which comes back as a copy, and reads its fields; sizes that follow the text size
 * are multiplied by the caller, as the popup menu getters of DesktopCompactContext do.
 */
#include "theme/desktop_ui_tokens.h"

#include "theme/app_theme.h"

// Fields start at zero or empty margins, so a field added to the struct must be set both here and
// in compact(), or it silently collapses to nothing.
DesktopUiTokens DesktopUiTokens::defaults() {
    DesktopUiTokens t;
    t.listItemMargin = QMargins(8, 2, 8, 2);
    t.sidebarSystemItemPadding = QMargins(12, 10, 12, 10);
    t.listItemPadding = QMargins(12, 8, 12, 8);
    t.tagTreeHeaderPadding = QMargins(16, 4, 4, 4);
    t.tagTreeExpandSlotPadding = QMargins(0, 8, 0, 8);
    t.tagTreeExpandIconSize = 18;
    t.tagTreeLabelPadding = QMargins(2, 8, 10, 8);
    t.tagTreeLabelIndent = QMargins(8, 0, 0, 0);
    t.tagTreeItemBaseLeft = 4;
    t.tagTreeIndentStep = 20;
    t.tagTreeItemVerticalMargin = 2;
    t.tagTreeItemRightMargin = 10;
    t.compactMenuLabelPadding = QMargins(16, 12, 16, 12);
    t.settingsFooterGap = 48;
    t.modalSheetPadding = QMargins(8, 16, 8, 8);
    t.settingsTilePadding = QMargins(16, 14, 12, 14);
    t.settingsTileLeadingGap = 16;
    t.settingsTileTrailingGap = 12;
    t.settingsFooterLinkPadding = QMargins(12, 4, 12, 4);
    t.jsonEditorRowMinHeight = 32;
    t.jsonEditorPickerControlMinHeight = 40;
    t.popupMenuItemBaseHeight = 48;
    t.popupMenuIconBaseSize = 22;
    t.inlineDropdownPanelPadding = QMargins(8, 8, 8, 8);
    return t;
}

// No value here is larger than its counterpart in defaults(); some, such as the left padding of
// the settings tile, are equal.
DesktopUiTokens DesktopUiTokens::compact() {
    DesktopUiTokens t;
    t.listItemMargin = QMargins(6, 1, 6, 1);
    t.sidebarSystemItemPadding = QMargins(10, 8, 10, 8);
    t.listItemPadding = QMargins(10, 6, 10, 6);
    t.tagTreeHeaderPadding = QMargins(12, 4, 4, 4);
    t.tagTreeExpandSlotPadding = QMargins(0, 6, 0, 6);
    t.tagTreeExpandIconSize = 16;
    t.tagTreeLabelPadding = QMargins(2, 6, 8, 6);
    t.tagTreeLabelIndent = QMargins(6, 0, 0, 0);
    t.tagTreeItemBaseLeft = 3;
    t.tagTreeIndentStep = 18;
    t.tagTreeItemVerticalMargin = 1;
    t.tagTreeItemRightMargin = 8;
    t.compactMenuLabelPadding = QMargins(10, 6, 10, 6);
    t.settingsFooterGap = 28;
    t.modalSheetPadding = QMargins(0, 12, 0, 6);
    t.settingsTilePadding = QMargins(16, 10, 12, 10);
    t.settingsTileLeadingGap = 12;
    t.settingsTileTrailingGap = 10;
    t.settingsFooterLinkPadding = QMargins(10, 2, 10, 2);
    t.jsonEditorRowMinHeight = 28;
    t.jsonEditorPickerControlMinHeight = 36;
    t.popupMenuItemBaseHeight = 36;
    t.popupMenuIconBaseSize = 18;
    t.inlineDropdownPanelPadding = QMargins(6, 6, 6, 6);
    return t;
}

// The choice is between whole sets: a theme's own tokens are not filled up from the defaults field
// by field.
DesktopUiTokens DesktopUiTokens::of(const AppTheme& theme) {
    return theme.uiTokens.value_or(defaults());
}

// Switches in one step without blending, so a menu item height goes from 48 straight to 36 and is
// never 42.
DesktopUiTokens DesktopUiTokens::lerp(const DesktopUiTokens& a, const DesktopUiTokens& b,
                                      double t) {
    return t < 0.5 ? a : b;
}

// Only the left margin grows with depth: level 2 gives 4 + 2 × 20 = 44 in the default set and 3 +
// 2 × 18 = 39 in the compact one. The level is not clamped.
QMarginsF DesktopUiTokens::tagTreeItemMargin(int level) const {
    return QMarginsF(tagTreeItemBaseLeft + level * tagTreeIndentStep, tagTreeItemVerticalMargin,
                     tagTreeItemRightMargin, tagTreeItemVerticalMargin);
}
