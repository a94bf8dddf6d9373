#pragma once

#include "widgets/common/pass_through_host.h"

// The native menu bar of macOS; on other platforms it only shows its child.
class MacosNativeMenuBridge final : public PassThroughHost {
public:
    explicit MacosNativeMenuBridge(QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent) {}
};
