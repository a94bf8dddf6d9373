#pragma once

#include "bridge/publishing.h"

class ProviderContainer;
class QWidget;

// What the preview's more menu runs for Export and Deploy on the site it shows. Only the id is
// needed: the site's title and theme come from the site list when it holds the site, and are
// empty while it has not loaded (or failed).
void openPublishSiteExport(QWidget* context, ProviderContainer& container, qint32 siteId);
void openPublishSiteDeploy(QWidget* context, ProviderContainer& container, qint32 siteId);

// The widget of the preview's address bar that shows a spinner while the site's deploy runs.
QWidget* createPublishDeployIndicator(ProviderContainer& container, qint32 siteId,
                                      QWidget* parent);
