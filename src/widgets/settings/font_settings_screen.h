#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/font". Stands in until the settings are built.
class FontSettingsScreen final : public ScreenPlaceholder {
public:
    explicit FontSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : ScreenPlaceholder(
              QStringLiteral("FontSettingsScreen"),
              {QStringLiteral("desktopModal: %1")
                   .arg(desktopModal ? QStringLiteral("true") : QStringLiteral("false"))},
              parent),
          m_desktopModal(desktopModal) {}

    bool desktopModal() const { return m_desktopModal; }

private:
    bool m_desktopModal;
};
