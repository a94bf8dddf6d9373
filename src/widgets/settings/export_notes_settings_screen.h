#pragma once

#include "widgets/common/screen_placeholder.h"

// A settings page; `desktopModal` is on inside the desktop settings dialog and off as the
// route "settings/export". Stands in until the settings are built.
class ExportNotesSettingsScreen final : public ScreenPlaceholder {
public:
    explicit ExportNotesSettingsScreen(bool desktopModal, QWidget* parent = nullptr)
        : ScreenPlaceholder(
              QStringLiteral("ExportNotesSettingsScreen"),
              {QStringLiteral("desktopModal: %1")
                   .arg(desktopModal ? QStringLiteral("true") : QStringLiteral("false"))},
              parent),
          m_desktopModal(desktopModal) {}

    bool desktopModal() const { return m_desktopModal; }

private:
    bool m_desktopModal;
};
