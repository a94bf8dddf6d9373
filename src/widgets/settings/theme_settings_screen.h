#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/theme". Stands in until the settings are built.
class ThemeSettingsScreen final : public DesktopModalScreenPlaceholder {
public:
    explicit ThemeSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : DesktopModalScreenPlaceholder(QStringLiteral("ThemeSettingsScreen"), desktopModal,
                                        parent) {}
};
