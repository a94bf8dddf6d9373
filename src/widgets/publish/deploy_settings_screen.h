#pragma once

#include "widgets/common/screen_placeholder.h"

// The deploy settings page; `desktopModal` is on inside the desktop settings dialog and off as
// the route "settings/deploy". Stands in until deploying is built.
class DeploySettingsScreen final : public ScreenPlaceholder {
public:
    explicit DeploySettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : ScreenPlaceholder(
              QStringLiteral("DeploySettingsScreen"),
              {QStringLiteral("desktopModal: %1")
                   .arg(desktopModal ? QStringLiteral("true") : QStringLiteral("false"))},
              parent),
          m_desktopModal(desktopModal) {}

    bool desktopModal() const { return m_desktopModal; }

private:
    bool m_desktopModal;
};
