#include "widgets/publish/publish_site_delivery.h"

#include "utils/show_toast.h"

#include <QCoreApplication>

void openPublishSiteExport(QWidget*, ProviderContainer&, const PublishSiteListItem&) {
    showToast(QCoreApplication::translate("PublishSiteDelivery", "Site export is not available yet"),
              ToastType::Info);
}

void openPublishSiteDeploy(QWidget*, ProviderContainer&, const PublishSiteListItem&) {
    showToast(QCoreApplication::translate("PublishSiteDelivery", "Deploy is not available yet"),
              ToastType::Info);
}

QWidget* createPublishDeployIndicator(ProviderContainer&, qint32, QWidget*) {
    return nullptr;
}
