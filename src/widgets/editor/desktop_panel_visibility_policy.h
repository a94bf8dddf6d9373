#pragma once

#include "models/desktop_layout_state.h"

#include <QString>

#include <cstddef>
#include <functional>

// Which of the open side panels are shown inline beside the editor, and their widths.
struct DesktopLayoutResolution {
    bool navigationInline = false;
    bool propertiesInline = false;
    bool previewInline = false;
    double propertiesWidth = 0; // 0 when not inline
    double previewWidth = 0;    // 0 when not inline

    // No panel inline, widths 0.
    static DesktopLayoutResolution empty() { return {}; }

    // Same flags, and widths that differ by less than half a pixel.
    bool operator==(const DesktopLayoutResolution& other) const;
};

// Hashes only the flags: widths compare with a tolerance, so no function of them can keep
// equal resolutions in the same bucket.
size_t qHash(const DesktopLayoutResolution& resolution, size_t seed = 0);

namespace std {
template <> struct hash<DesktopLayoutResolution> {
    size_t operator()(const DesktopLayoutResolution& resolution) const noexcept
    {
        return qHash(resolution);
    }
};
} // namespace std

// Open panels that no longer fit and must be closed.
struct DesktopAutoCloseDecision {
    bool closePreview = false;
    bool closeProperties = false;
    bool closeNavigation = false;

    bool any() const { return closePreview || closeProperties || closeNavigation; }
    bool operator==(const DesktopAutoCloseDecision&) const = default;
};

// Pure decisions about the desktop side panels for a layout state and a window width in logical
// pixels: what is shown inline, what must close after a resize, and whether toggling a closed
// panel on would open it inline or as an overlay.
class DesktopPanelVisibilityPolicy final {
public:
    // Room kept for the note list and the editor before any side panel is considered.
    static constexpr double kWorkspaceReservation = 670;
    // Room the editor keeps when a toggle asks whether a panel may open inline.
    static constexpr double kEditorComfortReserve = 550;

    DesktopPanelVisibilityPolicy() = delete;

    // Panels get their minimum reserved in the order properties, navigation, preview, so with
    // too little room the preview goes first and the properties panel stays longest.
    static DesktopLayoutResolution resolve(const DesktopLayoutState& layout, double width);
    static DesktopAutoCloseDecision resolveAutoCloseIntents(const DesktopLayoutState& layout,
                                                            double width);

    static bool wouldOpenNavigationInline(const DesktopLayoutState& layout, double width);
    static bool wouldOpenPropertiesInline(const DesktopLayoutState& layout, double width);
    static bool wouldOpenPreviewInline(const DesktopLayoutState& layout, double width);

    // Lines explaining the inline-or-overlay decision for "navigation", "properties" or
    // "preview", for the debug log.
    static QString buildInlineDecisionDebugReport(const DesktopLayoutState& layout,
                                                  const QString& panelName, double width);
};
