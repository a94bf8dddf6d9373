#include "widgets/common/modal/modal_layout.h"

#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/desktop_ui_tokens.h"

#include <algorithm>
#include <cmath>

bool ModalLayout::isAdaptiveModalNarrow(double windowWidth) {
    if (!std::isfinite(windowWidth))
        return false;
    return windowWidth <= kNarrowMaxWidth;
}

QSizeF ModalLayout::resolveDialogBox(AdaptiveModalSize size, QSizeF window) {
    const double w = window.width();
    const double h = window.height();
    if (size == AdaptiveModalSize::large)
        return {std::max(0.0, std::min(0.85 * w, 920.0)), std::max(0.0, std::min(0.75 * h, 640.0))};
    return {std::max(0.0, std::min(w - 48, 560.0)), std::max(0.0, std::min(0.85 * h - 48, 640.0))};
}

QMargins ModalLayout::sheetPadding(const DesktopUiTokens& tokens) {
    return tokens.modalSheetPadding;
}

QMargins ModalLayout::bodyPadding(const DesktopUiTokens& tokens) {
    const QMargins sheet = sheetPadding(tokens);
    return {std::max(0, 16 - sheet.left()), 0, std::max(0, 16 - sheet.right()), 12};
}

QMargins ModalLayout::formContentPadding(const DesktopUiTokens& tokens) {
    return sheetPadding(tokens) + bodyPadding(tokens);
}

int ModalLayout::formCardWidth(int contentWidth, const DesktopUiTokens& tokens) {
    const QMargins padding = formContentPadding(tokens);
    return contentWidth + padding.left() + padding.right();
}

QMargins ModalLayout::settingsListContentPadding(const DesktopUiTokens& tokens) {
    QMargins padding = sheetPadding(tokens);
    padding.setTop(0);
    return padding;
}

double ModalLayout::navBarTitleGapAfterLeading(double windowWidth, const AppTheme& theme) {
    if (isAdaptiveModalNarrow(windowWidth))
        return 0;
    return DesktopCompactContext::workspaceToolbarLeadingInset(theme);
}

double ModalLayout::navBarIconButtonEdgePadding(const AppTheme& theme) {
    return theme.iconButton.padding;
}

double ModalLayout::navBarIconSlotOuterInset(const AppTheme& theme) {
    return 16 - navBarIconButtonEdgePadding(theme);
}

QMarginsF ModalLayout::navBarRowPadding(const AppTheme& theme, bool hasLeading, bool hasTrailing) {
    return {hasLeading ? navBarIconSlotOuterInset(theme) : 16.0, 0,
            hasTrailing ? navBarIconSlotOuterInset(theme) : 16.0, 0};
}
