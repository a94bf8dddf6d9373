#pragma once

#include <QMargins>

struct AppTheme;

// Paddings, margins and sizes of the desktop interface (paddings as left, top, right, bottom).
// Two sets exist: the default one, used when a theme carries none, and the compact one that
// the compact desktop theme attaches. The values are not scaled.
struct DesktopUiTokens {
    QMargins listItemMargin;
    QMargins sidebarSystemItemPadding;
    QMargins listItemPadding;
    QMargins tagTreeHeaderPadding;
    QMargins tagTreeExpandSlotPadding;
    double tagTreeExpandIconSize = 0;
    QMargins tagTreeLabelPadding;
    QMargins tagTreeLabelIndent;
    double tagTreeItemBaseLeft = 0;
    double tagTreeIndentStep = 0;
    double tagTreeItemVerticalMargin = 0;
    double tagTreeItemRightMargin = 0;
    QMargins compactMenuLabelPadding;
    double settingsFooterGap = 0;
    QMargins modalSheetPadding;
    QMargins settingsTilePadding;
    double settingsTileLeadingGap = 0;
    double settingsTileTrailingGap = 0;
    QMargins settingsFooterLinkPadding;
    double jsonEditorRowMinHeight = 0;
    double jsonEditorPickerControlMinHeight = 0;
    double popupMenuItemBaseHeight = 0;
    double popupMenuIconBaseSize = 0;
    QMargins inlineDropdownPanelPadding;

    static DesktopUiTokens defaults();
    static DesktopUiTokens compact();
    // The theme's tokens, or the default set when it carries none.
    static DesktopUiTokens of(const AppTheme& theme);
    // Below t = 0.5 the first set, from 0.5 on the second.
    static DesktopUiTokens lerp(const DesktopUiTokens& a, const DesktopUiTokens& b, double t);

    // Margin of a tag row at `level` (0 for top-level tags).
    QMarginsF tagTreeItemMargin(int level) const;

    bool operator==(const DesktopUiTokens&) const = default;
};
