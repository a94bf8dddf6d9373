#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/theme". Stands in until the settings are built.
class ThemeSettingsScreen final : public ScreenPlaceholder {
public:
    explicit ThemeSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : ScreenPlaceholder(
              QStringLiteral("ThemeSettingsScreen"),
              {QStringLiteral("desktopModal: %1")
                   .arg(desktopModal ? QStringLiteral("true") : QStringLiteral("false"))},
              parent),
          m_desktopModal(desktopModal) {}

    bool desktopModal() const { return m_desktopModal; }

private:
    bool m_desktopModal;
};
