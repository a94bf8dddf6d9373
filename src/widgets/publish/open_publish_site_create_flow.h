#pragma once

class QWidget;

// Shows the publish-site form and, once a site was created, the success toast. The form comes
// with the publishing subsystem; until then the request is only logged.
void openPublishSiteCreateFlow(QWidget* context);
