#pragma once

#include <QCoroTask>

// Lets a drag of a panel divider pass over an embedded web view. The web view here takes part
// in the window's ordinary input handling, so there is nothing to switch: both complete at once
// and change nothing.
struct WebViewPointerBypass {
    static QCoro::Task<void> enable();
    static QCoro::Task<void> disable();
};
