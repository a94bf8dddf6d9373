#pragma once

#include "bridge/publishing.h"

class ProviderContainer;
class QWidget;

// What the preview's more menu runs for Export and Deploy on the site it shows. The site export
// and deploy screens fill these in; until then they say the feature is not there yet.
void openPublishSiteExport(QWidget* context, ProviderContainer& container,
                           const PublishSiteListItem& site);
void openPublishSiteDeploy(QWidget* context, ProviderContainer& container,
                           const PublishSiteListItem& site);

// The widget a running deploy shows in the preview's address bar, or nullptr when none runs.
QWidget* createPublishDeployIndicator(ProviderContainer& container, qint32 siteId,
                                      QWidget* parent);
