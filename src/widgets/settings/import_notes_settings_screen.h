#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/import". Stands in until the settings are built.
class ImportNotesSettingsScreen final : public DesktopModalScreenPlaceholder {
public:
    explicit ImportNotesSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : DesktopModalScreenPlaceholder(QStringLiteral("ImportNotesSettingsScreen"), desktopModal,
                                        parent) {}
};
