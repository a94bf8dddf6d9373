#pragma once

#include "platform/router.h"
#include "widgets/common/pass_through_host.h"

#include <QPointer>

// Listens for content shared into the application; none is on the desktop, so it shows its
// child.
class ShareIntentListener final : public PassThroughHost {
public:
    ShareIntentListener(Router& router, QWidget* child, QWidget* parent = nullptr)
        : PassThroughHost(child, parent), m_router(&router) {}

private:
    QPointer<Router> m_router;
};
