#pragma once

#include <QList>
#include <QMargins>
#include <QSizeF>

class QWidget;
struct AppTheme;
struct DesktopUiTokens;

// Size class of an adaptive modal shown as a dialog.
enum class AdaptiveModalSize { standard, large };
// How an adaptive modal looks on a narrow window.
enum class AdaptiveModalNarrowPresentation { sheet, fullScreen };

// Layout rules shared by modal pages: where a modal becomes a sheet, the dialog box, and the
// paddings of the header bar and the body.
class ModalLayout {
public:
    // Windows this narrow get a bottom sheet instead of a dialog.
    static constexpr double kNarrowMaxWidth = 523;
    static constexpr double kHeaderHeight = 52;

    static bool isAdaptiveModalNarrow(double windowWidth);
    // The largest box a dialog of `size` may take in a window of `window`.
    static QSizeF resolveDialogBox(AdaptiveModalSize size, QSizeF window);

    static QMargins sheetPadding(const DesktopUiTokens& tokens);
    static QMargins bodyPadding(const DesktopUiTokens& tokens);
    static QMargins formContentPadding(const DesktopUiTokens& tokens);
    // The width of a compact card whose form content is `contentWidth` wide.
    static int formCardWidth(int contentWidth, const DesktopUiTokens& tokens);
    static QMargins settingsListContentPadding(const DesktopUiTokens& tokens);

    static double navBarTitleGapAfterLeading(double windowWidth, const AppTheme& theme);
    static double navBarIconButtonEdgePadding(const AppTheme& theme);
    static double navBarIconSlotOuterInset(const AppTheme& theme);
    // Start and end insets of the header row (left, right; top and bottom are 0).
    static QMarginsF navBarRowPadding(const AppTheme& theme, bool hasLeading, bool hasTrailing);
};
