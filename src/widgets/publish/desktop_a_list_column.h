#pragma once

#include "widgets/common/component_placeholder.h"

// The desktop list column: the note list or the publish-site list above the list tab bar.
// Stands in until the note list and publishing subsystems are built.
class DesktopAListColumn final : public ComponentPlaceholder {
public:
    explicit DesktopAListColumn(bool isNavigationOpen, QWidget* parent = nullptr)
        : ComponentPlaceholder(QStringLiteral("DesktopAListColumn"), parent),
          m_isNavigationOpen(isNavigationOpen) {}

    bool isNavigationOpen() const { return m_isNavigationOpen; }
    void setNavigationOpen(bool open) { m_isNavigationOpen = open; }

private:
    bool m_isNavigationOpen;
};
