#pragma once

#include "platform/router.h"

class ProviderContainer;

// The application's route table: one shell route around "/" and its children. The home screen
// reads its state from `container`, which outlives the router.
RouterConfig buildAppRouterConfig(ProviderContainer& container);

// Gives `container` the route table: routerProvider then builds the application's router from
// it, and the desktop settings dialog opens from the settings command. Call it before anything
// reads the router.
void provideAppRoutes(ProviderContainer& container);
