#pragma once

#include "widgets/common/screen_placeholder.h"

// The deploy settings page; `desktopModal` is on inside the desktop settings dialog and off as
// the route "settings/deploy". Stands in until deploying is built.
class DeploySettingsScreen final : public DesktopModalScreenPlaceholder {
public:
    explicit DeploySettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : DesktopModalScreenPlaceholder(QStringLiteral("DeploySettingsScreen"), desktopModal,
                                        parent) {}
};
