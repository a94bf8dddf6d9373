#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/export". Stands in until the settings are built.
class ExportNotesSettingsScreen final : public DesktopModalScreenPlaceholder {
public:
    explicit ExportNotesSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : DesktopModalScreenPlaceholder(QStringLiteral("ExportNotesSettingsScreen"), desktopModal,
                                        parent) {}
};
