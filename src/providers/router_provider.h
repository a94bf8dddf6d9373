#pragma once

#include "platform/navigator.h"
#include "platform/router.h"
#include "platform/state_container.h"

#include <QString>

#include <memory>
#include <optional>

// The root navigator of the application: dialogs that must show above everything (the
// privacy consent, the update dialogs) open in it.
inline NavigatorKey appRootNavigatorKey{QStringLiteral("appRootNavigator")};

// The application's route table: one shell route around "/" and its children. The home screen
// reads its state from `container`, which outlives the router.
RouterConfig buildAppRouterConfig(ProviderContainer& container);

// The one router of the application, built on first read, kept for the container's life.
inline const NotifierProvider<Router> routerProvider{
    [](Ref& ref) { return std::make_unique<Router>(buildAppRouterConfig(ref.container())); }};

// A site id of the publish-preview route: a decimal integer, optionally signed.
std::optional<qint64> parseSiteId(const QString& text);
