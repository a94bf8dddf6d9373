#include "widgets/publish/open_publish_site_create_flow.h"

#include "platform/logger.h"

void openPublishSiteCreateFlow(QWidget* /*context*/) {
    appLog().info(QStringLiteral("发布站点表单尚不可用"));
}
