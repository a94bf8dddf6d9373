#pragma once

#include "widgets/common/pass_through_host.h"

// Shows the update dialogs above the application. Shows its child until updates are built.
class AppUpdateDialogHost final : public PassThroughHost {
public:
    explicit AppUpdateDialogHost(QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent) {}
};
