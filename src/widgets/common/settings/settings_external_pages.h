#pragma once

#include "platform/service_provider.h"

#include <QCoroTask>

#include <functional>

class QWidget;

// Settings pages that other features build (fonts, deploy targets): the settings dialog and the
// "/settings/..." routes reach them through these builders, which the application sets at
// start-up. A builder gets `embedded` (true inside the desktop settings dialog, which draws the
// title and scrolls the page; false for a route page with its own app bar). Without a builder
// the settings show a page saying it is not available yet.
struct SettingsExternalPages {
    using Builder = std::function<QWidget*(bool embedded)>;
    Builder font;
    Builder deploy;
};

inline const ServiceProvider<SettingsExternalPages> settingsExternalPagesProvider;

// A settings page that may hold unsaved edits. The desktop settings dialog asks it before going
// back or closing, and Escape or a click beside the dialog asks it too.
class SettingsLeaveGuard {
public:
    virtual ~SettingsLeaveGuard() = default;
    // Answers whether the page may be left now; it may ask the user first. A page with nothing
    // unsaved answers true at once.
    virtual QCoro::Task<bool> confirmLeave() = 0;
};
