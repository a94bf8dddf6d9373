#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/language". Stands in until the settings are built.
class LanguageSettingsScreen final : public DesktopModalScreenPlaceholder {
public:
    explicit LanguageSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : DesktopModalScreenPlaceholder(QStringLiteral("LanguageSettingsScreen"), desktopModal,
                                        parent) {}
};
