#pragma once

#include "bridge/publishing.h"

class ProviderContainer;
class QWidget;

// What the preview's more menu runs for Export and Deploy on the site it shows.
void openPublishSiteExport(QWidget* context, ProviderContainer& container,
                           const PublishSiteListItem& site);
void openPublishSiteDeploy(QWidget* context, ProviderContainer& container,
                           const PublishSiteListItem& site);

// The widget of the preview's address bar that shows a spinner while the site's deploy runs.
QWidget* createPublishDeployIndicator(ProviderContainer& container, qint32 siteId,
                                      QWidget* parent);
