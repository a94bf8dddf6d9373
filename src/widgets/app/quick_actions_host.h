#pragma once

#include "widgets/common/pass_through_host.h"

// Listens for launcher quick actions; none exist on the desktop, so it shows its child.
class QuickActionsHost final : public PassThroughHost {
public:
    explicit QuickActionsHost(QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent) {}
};
