#pragma once

#include "widgets/common/pass_through_host.h"

// The command palette's lifecycle around every page. Shows its child until the command palette is
// built.
class AppCommandPaletteLifecycle final : public PassThroughHost {
public:
    explicit AppCommandPaletteLifecycle(QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent) {}
};
