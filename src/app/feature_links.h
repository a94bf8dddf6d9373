#pragma once

class ProviderContainer;

// Gives `container` the links between the features (widgets/common/feature_links.h): the
// panels one feature shows for another, the dialogs and switchers it opens, and the settings
// pages other features build. Call it with
// provideAppRoutes, before anything reads the links.
void provideFeatureLinks(ProviderContainer& container);
