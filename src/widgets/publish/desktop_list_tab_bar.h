#pragma once

#include "widgets/common/component_placeholder.h"

// The notes/publish tab bar under the list. Stands in until the publishing subsystem is built.
class DesktopListTabBar final : public ComponentPlaceholder {
public:
    explicit DesktopListTabBar(QWidget* parent = nullptr)
        : ComponentPlaceholder(QStringLiteral("DesktopListTabBar"), parent) {
        setFixedHeight(40);
    }
};
