#pragma once

#include "platform/service_provider.h"

#include <QString>

#include <functional>

class QWidget;

// Opens the desktop settings dialog, which lives above the services: the application sets
// `open` at start-up. Without it a request is only logged.
struct DesktopSettingsOpener {
    // Over the window of `context`, at `initialRoute` ("/" or "/deploy").
    std::function<void(QWidget* context, const QString& initialRoute)> open;
};

inline const ServiceProvider<DesktopSettingsOpener> desktopSettingsOpenerProvider;
