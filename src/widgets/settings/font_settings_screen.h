#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/font". Stands in until the settings are built.
class FontSettingsScreen final : public DesktopModalScreenPlaceholder {
public:
    explicit FontSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : DesktopModalScreenPlaceholder(QStringLiteral("FontSettingsScreen"), desktopModal,
                                        parent) {}
};
