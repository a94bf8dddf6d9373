#pragma once

#include "models/desktop_list_tab.h"

#include <algorithm>
#include <optional>

// The desktop panel layout: panel widths in logical pixels, which panels are open, and which list
// the list column shows. Replaced whole on every change.
struct DesktopLayoutState {
    static constexpr double kNavigationMin = 180, kNavigationMax = 360;
    static constexpr double kNoteListMin = 220, kNoteListMax = 480;
    static constexpr double kPropertiesMin = 200, kPropertiesMax = 420;
    static constexpr double kPreviewMin = 280, kPreviewMax = 600;

    double navigationWidth = 280;
    double noteListWidth = 240;
    double propertiesWidth = 220;
    double previewWidth = 360;
    bool isNavigationOpen = false;
    bool isPropertiesOpen = true;
    bool isPreviewOpen = false;
    DesktopListTab listTab = DesktopListTab::notes;

    struct Changes {
        std::optional<double> navigationWidth;
        std::optional<double> noteListWidth;
        std::optional<double> propertiesWidth;
        std::optional<double> previewWidth;
        std::optional<bool> isNavigationOpen;
        std::optional<bool> isPropertiesOpen;
        std::optional<bool> isPreviewOpen;
        std::optional<DesktopListTab> listTab;
    };
    // The state with the given fields replaced: `state.copyWith({.isPreviewOpen = true})`.
    DesktopLayoutState copyWith(const Changes& c) const
    {
        DesktopLayoutState next = *this;
        next.navigationWidth = c.navigationWidth.value_or(navigationWidth);
        next.noteListWidth = c.noteListWidth.value_or(noteListWidth);
        next.propertiesWidth = c.propertiesWidth.value_or(propertiesWidth);
        next.previewWidth = c.previewWidth.value_or(previewWidth);
        next.isNavigationOpen = c.isNavigationOpen.value_or(isNavigationOpen);
        next.isPropertiesOpen = c.isPropertiesOpen.value_or(isPropertiesOpen);
        next.isPreviewOpen = c.isPreviewOpen.value_or(isPreviewOpen);
        next.listTab = c.listTab.value_or(listTab);
        return next;
    }

    bool operator==(const DesktopLayoutState&) const = default;
};
