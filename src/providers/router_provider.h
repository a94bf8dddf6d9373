#pragma once

#include "platform/app_error.h"
#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/state_container.h"

#include <QString>

#include <memory>

// The root navigator of the application: dialogs that must show above everything (the
// privacy consent, the update dialogs) open in it.
inline NavigatorKey appRootNavigatorKey{QStringLiteral("appRootNavigator")};

// The one router of the application, built on first read, kept for the container's life.
// The route table names every screen, so it lives above the widgets (app/app_routes.h): the
// application root gives it to the container before anything reads the router. Reading the
// router from a container without it throws StateError.
inline const NotifierProvider<Router> routerProvider{[](Ref&) -> std::unique_ptr<Router> {
    throw StateError(QStringLiteral(
        "The router was read before the container was given the application's route table"));
}};
