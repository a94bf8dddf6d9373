#pragma once

#include "widgets/common/pass_through_host.h"

// The application-wide command shortcuts. Shows its child until the shortcuts are built.
class CommandPaletteRootShortcuts final : public PassThroughHost {
public:
    explicit CommandPaletteRootShortcuts(QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent) {}
};
